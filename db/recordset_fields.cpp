/*
 * Reads column names, declared types and field values from the cursor's current statement and
 * hands text back as GBK. The typed reads share one path: FindColumn turns the name into a number,
 * HasField checks that a row stands there, and the engine's value is converted or replaced by an
 * empty or zero one. Their result tells whether the column and the statement exist, not whether
 * the field held a value. Names and types need only a prepared statement, while values also need a
 * current row.
 */
#include <cstring>

#include "db/engine_text.h"
#include "db/recordset.h"

namespace zorvik::db {
namespace {

constexpr std::string_view kBlobType = "Blob";
// Compared byte for byte with the GBK text that FieldText returns, so the last entry is in GBK
// too, and "True" does not match.
constexpr std::string_view kTrueTexts[] = {"1", "yes", "on", "true", "\xD5\xE6" /* 真 */};

std::string EngineString(const char* text) {
    // The engine gives no declared type for an expression column such as count(*), so a null
    // pointer is an ordinary answer here.
    if (text == nullptr) return {};
    return FromEngineText(std::string_view(text, std::strlen(text)));
}

// Whether `column` can be asked of the statement's current row: the data count is the column
// count while a row stands and 0 otherwise. Asking the engine outside that range would give the
// NULL answer anyway, and leave a range error on the connection.
bool HasField(sqlite3_stmt* statement, int column) {
    return statement != nullptr && column >= 0 && column < sqlite3_data_count(statement);
}

bool HasColumn(sqlite3_stmt* statement, int column) {
    return statement != nullptr && column >= 0 && column < sqlite3_column_count(statement);
}

// The field as GBK text: the engine's text first, then its byte length, the order in which the
// two agree. NULL and a field that cannot be asked give the empty text.
std::string FieldText(sqlite3_stmt* statement, int column, const void*& enginePointer) {
    if (!HasField(statement, column)) return {};
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // The pointer belongs to the engine and stays valid only until the statement is stepped, reset
    // or finalized, or the field is converted to another form.
    enginePointer = text;
    if (text == nullptr) return {};
    const int length = sqlite3_column_bytes(statement, column);
    // FromEngineText cuts at the first zero byte: a field of 5 bytes holding "ab", a zero and "cd"
    // reads as "ab".
    return FromEngineText(std::string_view(text, static_cast<std::size_t>(length)));
}

ByteBlock FieldBytes(sqlite3_stmt* statement, int column, const void*& enginePointer) {
    if (!HasField(statement, column)) return {};
    const void* bytes = sqlite3_column_blob(statement, column);
    enginePointer = bytes;
    // Unlike text, bytes keep their embedded zeros. A zero-length blob comes as a null pointer and
    // gives the empty block, just as NULL does.
    return CopyEngineBytes(bytes, sqlite3_column_bytes(statement, column));
}

}  // namespace

int RecordSet::GetFieldNames(TextArray& names) {
    names.clear();
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i) names.push_back(GetColumnName(i));
    return count;
}

int RecordSet::GetColumnCount() const {
    sqlite3_stmt* statement = Stmt();
    return statement != nullptr ? sqlite3_column_count(statement) : 0;
}

std::string RecordSet::GetColumnName(int column) {
    sqlite3_stmt* statement = Stmt();
    if (!HasColumn(statement, column)) return {};
    const char* name = sqlite3_column_name(statement, column);
    enginePointer_ = name;
    return EngineString(name);
}

std::string RecordSet::GetColumnType(int column) {
    sqlite3_stmt* statement = Stmt();
    if (!HasColumn(statement, column)) return {};
    const char* type = sqlite3_column_decltype(statement, column);
    enginePointer_ = type;
    return EngineString(type);
}

// The comparison is exact, case included, and made on the GBK form of the name. With duplicate
// names, as in a join, the first one wins. Each call converts the names again up to the match, so
// a loop over many rows does better to look the number up once and use ReadValue with it.
int RecordSet::FindColumn(std::string_view name) {
    const int count = GetColumnCount();
    for (int i = 0; i < count; ++i) {
        if (GetColumnName(i) == name) return i;
    }
    return -1;
}

VariantValue RecordSet::ReadValue(std::string_view name, int column) {
    // A failed read leaves this integer 0, whereas a NULL field that was read gives an empty text
    // or block.
    VariantValue value = std::int32_t{0};
    ReadValueInto(name, column, value);
    return value;
}

bool RecordSet::ReadValueInto(std::string_view name, int column, VariantValue& value) {
    if (!name.empty()) column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    // Only -1 counts as not found and leaves value untouched. Another number out of range, such as
    // 99, has an empty type and so reads as empty text with the result true.
    if (column == -1 || statement == nullptr) return false;
    // Only the exact declared type "Blob" reads as bytes; BLOB, blob and expressions read as text.
    if (GetColumnType(column) == kBlobType) {
        value = FieldBytes(statement, column, enginePointer_);
    } else {
        value = FieldText(statement, column, enginePointer_);
    }
    return true;
}

bool RecordSet::ReadText(std::string_view name, std::string& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = FieldText(statement, column, enginePointer_);
    return column != -1 && statement != nullptr;
}

// The output is overwritten even when the result is false. A NULL field, or a known column with no
// current row, gives 0 and true. The engine keeps the low 32 bits of a larger integer, so
// 4294967297 reads as 1; ReadInt64 returns it whole.
bool RecordSet::ReadInt(std::string_view name, std::int32_t& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = HasField(statement, column) ? sqlite3_column_int(statement, column) : 0;
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadInt64(std::string_view name, std::int64_t& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = HasField(statement, column) ? sqlite3_column_int64(statement, column) : 0;
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadFloat(std::string_view name, float& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = HasField(statement, column)
                ? static_cast<float>(sqlite3_column_double(statement, column))
                : 0.0f;
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadDouble(std::string_view name, double& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = HasField(statement, column) ? sqlite3_column_double(statement, column) : 0.0;
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadBytes(std::string_view name, ByteBlock& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = FieldBytes(statement, column, enginePointer_);
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadBool(std::string_view name, bool& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    const std::string text = FieldText(statement, column, enginePointer_);
    // NULL, empty text and unlisted words all read as false, and the result still reports true
    // when the column exists.
    value = false;
    for (std::string_view truth : kTrueTexts) {
        if (text == truth) value = true;
    }
    return column != -1 && statement != nullptr;
}

bool RecordSet::ReadDateTime(std::string_view name, runtime::DateTime& value) {
    const int column = FindColumn(name);
    sqlite3_stmt* statement = Stmt();
    value = runtime::TextToDateTime(FieldText(statement, column, enginePointer_));
    return column != -1 && statement != nullptr;
}

}  // namespace zorvik::db
