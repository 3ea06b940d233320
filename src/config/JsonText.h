#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// JSON text for the profile file, read and written the same way by the configurator and the
// page. The reader accepts and refuses exactly what Qt's JSON reader does, and says what and
// where as it does (the same kinds, the same byte offsets), so a file refused in the window is
// refused in the page with the same line; on top of that it finds a key given twice in one
// object, which that reader lets pass (the last one winning). The writer writes an object's
// keys sorted, four spaces a level, like Qt's indented form.
namespace travo::json {

struct Value {
    enum class Kind : std::uint8_t { Null, Bool, Integer, Double, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t integer = 0;
    double number = 0;
    // UTF-8. A lone surrogate (only a \u escape can give one) has its three-byte form.
    std::string text;
    std::vector<Value> items;
    // As read: in the text's order, and a key given twice is here twice.
    std::vector<std::pair<std::string, Value>> members;

    // Made where Value is complete (JsonText.cpp): a pair holding a Value cannot be made before,
    // and clang with libstdc++ would make it here for the implicit ones.
    Value();
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value Bool(bool on);
    static Value Integer(std::int64_t n);
    static Value Double(double d);
    static Value String(std::string utf8);
    static Value Array();
    static Value Object();

    bool isNumber() const { return kind == Kind::Integer || kind == Kind::Double; }
    // A number as a double; 0 for anything else.
    double toDouble() const;
    // An integer that an int holds; `otherwise` for anything else.
    int toInt(int otherwise) const;
    // An object's member, nothing when there is no such key (or this is no object).
    const Value* Find(std::string_view key) const;
    // Appends a member to an object.
    Value& Add(std::string key, Value value);
};

// Qt's JSON reader's error kinds, in its order (QJsonParseError::ParseError).
enum class ParseError : std::uint8_t {
    NoError,
    UnterminatedObject,
    MissingNameSeparator,
    UnterminatedArray,
    MissingValueSeparator,
    IllegalValue,
    TerminationByNumber,
    IllegalNumber,
    IllegalEscapeSequence,
    IllegalUTF8String,
    UnterminatedString,
    MissingObject,
    DeepNesting,
    DocumentTooLarge,
    GarbageAtEnd,
};

// What the error kinds read as in Portuguese (Brazil), as the framework's translations word them
// ("valor inválido", "restos no fim do documento").
const char* ParseErrorText(ParseError error);

struct RepeatedKey {
    std::string key;         // decoded, UTF-8
    std::size_t offset = 0;  // where its second occurrence (its opening quote) starts
    bool operator==(const RepeatedKey&) const = default;
};

struct ParseResult {
    std::optional<Value> document;  // an object or an array, when the text is valid
    ParseError error = ParseError::NoError;
    std::size_t errorOffset = 0;  // a byte offset in the text
    // The first key that appears twice in one object, in the text's order.
    std::optional<RepeatedKey> repeatedKey;
};

// The text is UTF-8 (a byte order mark allowed); only an object or an array is a document.
ParseResult Parse(std::string_view text);

// Four spaces a level, ": " after a key, a line break at the end, keys sorted.
std::string WriteIndented(const Value& document);
// On one line, keys sorted.
std::string WriteCompact(const Value& value);

// A double as Qt writes it in JSON and as a variant's text: the shortest form that reads back
// the same, in decimal or exponent form, whichever is shorter ("0.5", "1e+16", "1e-04").
std::string ShortestNumberText(double d);
// A double with six significant digits, as printf's %g in the C locale ("1.23457e+06").
std::string SixDigitNumberText(double d);

}  // namespace travo::json
