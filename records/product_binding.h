// The link between the product database and the window: which file and table
// the data control "Data" opens, and which column each edit field shows.
#pragma once

#include <span>
#include <string_view>

#include "platform/window/window_definition.h"

namespace zorpa::records {

// As the window was made for a French Windows; where that folder is on other
// systems is the data control's business (see platform/data/database_path.h).
inline constexpr std::u16string_view kDatabaseName = u"C:\\WINDOWS\\Bureau\\produits.mdb";
inline constexpr std::u16string_view kProductTable = u"produits";

// The four columns the window names, exactly as the table spells them.
inline constexpr std::u16string_view kCategory = u"Catégorie";
inline constexpr std::u16string_view kProduct = u"Produit";
inline constexpr std::u16string_view kPriceBeforeTax = u"Prix HT";
inline constexpr std::u16string_view kPriceWithTax = u"Prix TTC";

// Data: an Access file, shared, read-write, the whole table at start.
const platform::DataSettings& ProductDataSettings();

// Text1..Text4 bound to Data's four columns.
std::span<const platform::FieldBinding> ProductFieldBindings();

}  // namespace zorpa::records
