#include "platform/jet/db/saved_queries.h"

#include <algorithm>
#include <map>

#include "platform/jet/base/quoted.h"
#include "platform/jet/base/text_encoding.h"
#include "platform/jet/db/catalog.h"
#include "platform/jet/rows/row_values.h"
#include "platform/jet/rows/table_scan.h"

namespace zorpa::jet {
namespace {

using namespace saved_query;

enum Kind {
  kSelect = 1,
  kMakeTable = 2,
  kAppend = 3,
  kUpdate = 4,
  kDelete = 5,
  kCrosstab = 6,
  kDefinition = 7,
  kPassThrough = 8,
  kUnion = 9,
};


std::u16string TextOf(const Value& v) { return v.kind() == Value::Kind::kText ? v.text() : std::u16string(); }

uint32_t OrderOf(const Value& v) {
  uint32_t n = 0;
  if (v.kind() == Value::Kind::kBinary)
    for (size_t i = 0; i < v.bytes().size() && i < 4; ++i) n = (n << 8) | v.bytes()[i];
  return n;
}

struct Columns {
  int object = -1, attribute = -1, order = -1, name1 = -1, name2 = -1, expression = -1, flag = -1;
  bool complete() const {
    return object >= 0 && attribute >= 0 && order >= 0 && name1 >= 0 && name2 >= 0 && expression >= 0 && flag >= 0;
  }
};

Columns Find(const TableDef& t) {
  Columns c;
  c.object = t.ColumnPosition(u"ObjectId");
  c.attribute = t.ColumnPosition(u"Attribute");
  c.order = t.ColumnPosition(u"Order");
  c.name1 = t.ColumnPosition(u"Name1");
  c.name2 = t.ColumnPosition(u"Name2");
  c.expression = t.ColumnPosition(u"Expression");
  c.flag = t.ColumnPosition(u"Flag");
  return c;
}

// A name as Access writes it in SQL: bare when it is a plain word, else in brackets.
std::u16string Name(std::u16string_view name) {
  bool plain = !name.empty() && !(name[0] >= u'0' && name[0] <= u'9');
  for (char16_t c : name)
    if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c >= 0xC0))
      plain = false;
  if (plain) return std::u16string(name);
  return u"[" + std::u16string(name) + u"]";
}

// The data type of a parameter as PARAMETERS writes it, from its column type code.
std::u16string ParameterType(int code) {
  switch (code) {
    case 1: return u"Bit";
    case 2: return u"Byte";
    case 3: return u"Short";
    case 4: return u"Long";
    case 5: return u"Currency";
    case 6: return u"IEEESingle";
    case 7: return u"IEEEDouble";
    case 8: return u"DateTime";
    case 9: return u"Binary";
    case 10: return u"Text ( 255 )";
    case 11: return u"LongBinary";
    case 12: return u"LongText";
    case 15: return u"Guid";
    case 16: return u"Decimal";
    default: return u"Value";
  }
}

class Rebuilder {
 public:
  explicit Rebuilder(const SavedQuery& q) : q_(q) {}

  std::vector<const SavedQueryRow*> Rows(int attribute) const {
    std::vector<const SavedQueryRow*> out;
    for (const SavedQueryRow& r : q_.rows)
      if (r.attribute == attribute) out.push_back(&r);
    return out;
  }
  const SavedQueryRow* First(int attribute) const {
    for (const SavedQueryRow& r : q_.rows)
      if (r.attribute == attribute) return &r;
    return nullptr;
  }

  std::u16string Parameters() const {
    std::u16string out;
    for (const SavedQueryRow* p : Rows(kParameter)) {
      out += out.empty() ? u"PARAMETERS " : u", ";
      out += Name(p->name1) + u" " + ParameterType(p->flag);
    }
    if (!out.empty()) out += u";\n";
    return out;
  }

  int options() const {
    const SavedQueryRow* o = First(kOptions);
    return o ? o->flag : 0;
  }

  std::u16string SelectHead() const {
    std::u16string out = u"SELECT ";
    const int flags = options();
    if (flags & kDistinct) out += u"DISTINCT ";
    else if (flags & kDistinctRow) out += u"DISTINCTROW ";
    if (const SavedQueryRow* o = First(kOptions); o && !o->name1.empty()) out += u"TOP " + o->name1 + u" ";
    return out;
  }

  // The columns of a SELECT: each expression with its alias, * first when asked.
  std::u16string SelectColumns() const {
    std::u16string out;
    if (options() & kAllColumns) out = u"*";
    for (const SavedQueryRow* c : Rows(kColumn)) {
      if (!out.empty()) out += u", ";
      out += c->expression;
      if (!c->name1.empty()) out += u" AS " + Name(c->name1);
    }
    return out;
  }

  // The tables with their joins, nested as Access writes them:
  // (a INNER JOIN b ON …) LEFT JOIN c ON …; tables no join names apart by commas.
  std::u16string From() const {
    struct Group {
      std::u16string text;
      bool joined = false;
      std::vector<std::u16string> names;
    };
    std::vector<Group> groups;
    for (const SavedQueryRow* t : Rows(kTable)) {
      Group g;
      if (!t->expression.empty() && t->name1.empty()) g.text = u"(" + t->expression + u")";
      else g.text = Name(t->name1);
      if (!t->name2.empty()) g.text += u" AS " + Name(t->name2);
      g.names.push_back(t->name2.empty() ? t->name1 : t->name2);
      groups.push_back(std::move(g));
    }
    if (const SavedQueryRow* e = First(kExternal); e && !e->name1.empty())
      for (Group& g : groups) g.text += u" IN '" + e->name1 + u"'";
    auto group_of = [&](const std::u16string& name) -> int {
      for (size_t i = 0; i < groups.size(); ++i)
        for (const std::u16string& n : groups[i].names)
          if (SameNameIgnoringCase(n, name)) return int(i);
      return -1;
    };
    for (const SavedQueryRow* j : Rows(kJoin)) {
      const int left = group_of(j->name1), right = group_of(j->name2);
      if (left < 0 || right < 0) continue;
      if (left == right) {  // a second condition between tables already joined
        groups[size_t(left)].text += u" AND " + j->expression;
        continue;
      }
      const char16_t* how = j->flag == 2 ? u" LEFT JOIN " : j->flag == 3 ? u" RIGHT JOIN " : u" INNER JOIN ";
      Group& l = groups[size_t(left)];
      Group& r = groups[size_t(right)];
      std::u16string text = (l.joined ? u"(" + l.text + u")" : l.text) + how +
                            (r.joined ? u"(" + r.text + u")" : r.text) + u" ON " + j->expression;
      l.text = std::move(text);
      l.joined = true;
      l.names.insert(l.names.end(), r.names.begin(), r.names.end());
      groups.erase(groups.begin() + right);
    }
    std::u16string out;
    for (const Group& g : groups) {
      if (!out.empty()) out += u", ";
      out += g.text;
    }
    return out;
  }

  // WHERE, GROUP BY, HAVING and ORDER BY, each on its line.
  std::u16string Tail() const {
    std::u16string out;
    if (const SavedQueryRow* w = First(kWhere)) out += u"\nWHERE " + w->expression;
    std::u16string list;
    for (const SavedQueryRow* g : Rows(kGroupBy)) list += (list.empty() ? u"" : u", ") + g->expression;
    if (!list.empty()) out += u"\nGROUP BY " + list;
    if (const SavedQueryRow* h = First(kHaving)) out += u"\nHAVING " + h->expression;
    list.clear();
    for (const SavedQueryRow* o : Rows(kOrderBy)) {
      list += (list.empty() ? u"" : u", ") + o->expression;
      if (o->name1 == u"D") list += u" DESC";
    }
    if (!list.empty()) out += u"\nORDER BY " + list;
    return out;
  }

  std::u16string FromLine() const {
    const std::u16string from = From();
    return from.empty() ? u"" : u"\nFROM " + from;
  }

  Result<std::u16string> Sql() const {
    const SavedQueryRow* kind_row = First(kKind);
    switch (q_.kind()) {
      case kSelect:
        return Parameters() + SelectHead() + SelectColumns() + FromLine() + Tail() + u";";
      case kMakeTable:
        return Parameters() + SelectHead() + SelectColumns() + u" INTO " + Name(kind_row->name1) + FromLine() +
               Tail() + u";";
      case kAppend: {
        std::u16string targets, values;
        for (const SavedQueryRow* c : Rows(kColumn)) {
          if (!c->name2.empty()) targets += (targets.empty() ? u"" : u", ") + Name(c->name2);
          values += (values.empty() ? u"" : u", ") + c->expression;
        }
        std::u16string out = Parameters() + u"INSERT INTO " + Name(kind_row->name1);
        if (!targets.empty()) out += u" ( " + targets + u" )";
        if (Rows(kTable).empty()) return out + u"\nVALUES (" + values + u");";
        return out + u"\n" + SelectHead() + SelectColumns() + FromLine() + Tail() + u";";
      }
      case kUpdate: {
        std::u16string sets;
        for (const SavedQueryRow* c : Rows(kColumn))
          sets += (sets.empty() ? u"" : u", ") + Name(c->name2) + u" = " + c->expression;
        return Parameters() + u"UPDATE " + From() + u" SET " + sets + Tail() + u";";
      }
      case kDelete: {
        std::u16string out = Parameters() + u"DELETE";
        const std::u16string columns = SelectColumns();
        if (!columns.empty()) out += u" " + columns;
        return out + FromLine() + Tail() + u";";
      }
      case kDefinition:
      case kPassThrough:
      case kUnion:
        if (!kind_row || kind_row->expression.empty())
          return Status::Corrupt("la requête " + Quoted(q_.name) + " n'a pas de texte SQL dans MSysQueries");
        return kind_row->expression;
      case kCrosstab:
        return Status::NotSupported("la requête " + Quoted(q_.name) +
                                    " est une analyse croisée, dont le texte n'est pas encore reconstruit");
      default:
        return Status::NotSupported("la requête " + Quoted(q_.name) + " est d'un genre inconnu (" +
                                    std::to_string(q_.kind()) + ")");
    }
  }

 private:
  const SavedQuery& q_;
};

}  // namespace

int SavedQuery::kind() const {
  for (const SavedQueryRow& r : rows)
    if (r.attribute == kKind) return r.flag;
  return kSelect;
}

bool SavedQuery::has_parameters() const {
  return std::any_of(rows.begin(), rows.end(), [](const SavedQueryRow& r) { return r.attribute == kParameter; });
}

Result<std::vector<SavedQuery>> ReadSavedQueries(Database& db) {
  return db.Read([&]() -> Result<std::vector<SavedQuery>> {
    ZORPA_ASSIGN_OR_RETURN(std::vector<CatalogEntry> catalog, ReadCatalog(db.pager()));
    std::vector<SavedQuery> out;
    std::map<int32_t, size_t> by_id;
    for (const CatalogEntry& e : catalog) {
      if (e.type != kSavedQueryType) continue;
      by_id.emplace(e.id, out.size());
      SavedQuery q;
      q.id = e.id;
      q.name = e.name;
      out.push_back(std::move(q));
    }
    if (out.empty()) return out;
    Result<TableDef> table = db.OpenTable(u"MSysQueries");
    if (!table.ok()) {
      if (table.status().code() == Code::kNotFound) return std::vector<SavedQuery>{};
      return table.status();
    }
    const Columns c = Find(*table);
    if (!c.complete()) return Status::Corrupt("la table MSysQueries n'a pas les colonnes attendues");
    TableScan scan(db.pager(), *table);
    std::vector<Value> values;
    while (scan.Next()) {
      ZORPA_RETURN_IF_ERROR(DecodeRowValues(db.pager(), *table, scan.row(), &values));
      const Value& object = values[size_t(c.object)];
      if (object.kind() != Value::Kind::kInteger) continue;
      auto at = by_id.find(int32_t(object.integer()));
      if (at == by_id.end()) continue;  // a row of no query the catalog knows
      const Value& attribute = values[size_t(c.attribute)];
      const Value& flag = values[size_t(c.flag)];
      SavedQueryRow r;
      r.attribute = attribute.kind() == Value::Kind::kInteger ? int(attribute.integer()) : -1;
      r.order = OrderOf(values[size_t(c.order)]);
      r.name1 = TextOf(values[size_t(c.name1)]);
      r.name2 = TextOf(values[size_t(c.name2)]);
      r.expression = TextOf(values[size_t(c.expression)]);
      r.flag = flag.kind() == Value::Kind::kInteger ? int(flag.integer()) : 0;
      out[at->second].rows.push_back(std::move(r));
    }
    ZORPA_RETURN_IF_ERROR(scan.status());
    for (SavedQuery& q : out)
      std::stable_sort(q.rows.begin(), q.rows.end(), [](const SavedQueryRow& a, const SavedQueryRow& b) {
        return a.attribute != b.attribute ? a.attribute < b.attribute : a.order < b.order;
      });
    return out;
  });
}

std::string SavedQueryKind(const SavedQuery& query) {
  switch (query.kind()) {
    case kSelect: return query.has_parameters() ? "paramétrée" : "sélection";
    case kMakeTable:
    case kAppend:
    case kUpdate:
    case kDelete: return "action";
    case kCrosstab: return "analyse croisée";
    case kDefinition: return "définition de données";
    case kPassThrough: return "SQL direct";
    case kUnion: return "union";
    default: return "inconnue";
  }
}

Result<std::u16string> SavedQuerySql(const SavedQuery& query) { return Rebuilder(query).Sql(); }

}  // namespace zorpa::jet
