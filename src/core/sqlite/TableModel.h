#pragma once
// What a table should look like: the one description a store gives, from which its file is created
// or brought up to date.
#include <optional>
#include <string>
#include <vector>

namespace vek::sqlite {

struct ColumnModel {
  std::string name;
  std::string type;  // "INTEGER", "TEXT", ...
  bool notNull = false;
  // The SQL expression of the column's default, e.g. "0"; none when the column has no default.
  std::optional<std::string> defaultValue;
  bool primaryKey = false;
  bool autoincrement = false;
};

struct IndexModel {
  std::string name;
  std::vector<std::string> columns;
  // A unique index is made unique in an existing file too, unless rows there already share a
  // value: those rows are kept, under a plain index.
  bool unique = false;
  // The collation every column of the index is ordered by, e.g. "NOCASE"; empty: the columns' own.
  // A lookup that compares with another collation than the column's finds its rows only in such an
  // index.
  std::string collation{};
};

struct TableModel {
  std::string name;
  std::vector<ColumnModel> columns;  // in table order
  std::vector<IndexModel> indices;
};

}  // namespace vek::sqlite
