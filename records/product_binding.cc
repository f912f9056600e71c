#include "records/product_binding.h"

namespace zorpa::records {

namespace {

constexpr platform::DataSettings kProductData{
    .control = "Data",
    .connect = "Access",
    .database_name = kDatabaseName,
    .exclusive = false,
    .read_only = false,
    .record_source = kProductTable,
};

//  Field     DataSource  DataField
constexpr platform::FieldBinding kProductFields[] = {
    {"Text1", "Data", kCategory},
    {"Text2", "Data", kProduct},
    {"Text3", "Data", kPriceBeforeTax},
    {"Text4", "Data", kPriceWithTax},
};

}  // namespace

const platform::DataSettings& ProductDataSettings() { return kProductData; }

std::span<const platform::FieldBinding> ProductFieldBindings() { return kProductFields; }

}  // namespace zorpa::records
