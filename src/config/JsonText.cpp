/*
 * Reads and writes JSON documents into a tree of Value nodes. Parse runs one Parser over the text:
 * it skips a byte order mark, takes an array or object at the top, and descends through ParseValue
 * into strings, numbers, literals and nested containers. It reports the first error with the byte
 * offset where it stopped, and otherwise the first repeated key. Write walks the tree again,
 * sorting object members by key and escaping strings so that lone surrogates round-trip. Doubles
 * are printed by ShortestNumberText, which rebuilds the decimal or exponent form from the shortest
 * scientific text; platform-specific helpers keep that text independent of the locale.
 */
#include "config/JsonText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iomanip>
#include <limits>
#include <locale>
#include <sstream>
#include <system_error>

namespace travo::json {

Value::Value() = default;
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

// Each factory sets `kind` together with the one payload member it uses; the other members keep
// their defaults.
Value Value::Bool(bool on) {
    Value v;
    v.kind = Kind::Bool;
    v.boolean = on;
    return v;
}

Value Value::Integer(std::int64_t n) {
    Value v;
    v.kind = Kind::Integer;
    v.integer = n;
    return v;
}

Value Value::Double(double d) {
    Value v;
    v.kind = Kind::Double;
    v.number = d;
    return v;
}

Value Value::String(std::string utf8) {
    Value v;
    v.kind = Kind::String;
    v.text = std::move(utf8);
    return v;
}

Value Value::Array() {
    Value v;
    v.kind = Kind::Array;
    return v;
}

Value Value::Object() {
    Value v;
    v.kind = Kind::Object;
    return v;
}

// An integer converts to double and a double returns as is; any other kind, strings included,
// gives 0.0 rather than failing.
double Value::toDouble() const {
    if (kind == Kind::Integer) {
        return static_cast<double>(integer);
    }
    return kind == Kind::Double ? number : 0.0;
}

// `otherwise` is returned for every non-integer kind and for integers outside int's range, for
// example 3000000000.
int Value::toInt(int otherwise) const {
    if (kind == Kind::Integer && integer >= std::numeric_limits<int>::min() &&
        integer <= std::numeric_limits<int>::max()) {
        return static_cast<int>(integer);
    }
    // A double that is a whole number within range was read as an integer.
    return otherwise;
}

const Value* Value::Find(std::string_view key) const {
    if (kind != Kind::Object) {
        return nullptr;
    }
    // Like the reader this mirrors, the last of two equal keys counts.
    const Value* found = nullptr;
    for (const auto& member : members) {
        if (member.first == key) {
            found = &member.second;
        }
    }
    return found;
}

// The member is appended even when the key already exists; Find then returns the later one, and
// the writer keeps both.
Value& Value::Add(std::string key, Value value) {
    members.emplace_back(std::move(key), std::move(value));
    return members.back().second;
}

// Portuguese texts for the user; a value outside the enumeration falls through to the empty
// string.
const char* ParseErrorText(ParseError error) {
    switch (error) {
        case ParseError::NoError:
            return "não ocorreram erros";
        case ParseError::UnterminatedObject:
            return "objeto não terminado";
        case ParseError::MissingNameSeparator:
            return "separador de nomes ausente";
        case ParseError::UnterminatedArray:
            return "lista não terminada";
        case ParseError::MissingValueSeparator:
            return "separador de valor ausente";
        case ParseError::IllegalValue:
            return "valor inválido";
        case ParseError::TerminationByNumber:
            return "terminação inválida por número";
        case ParseError::IllegalNumber:
            return "número inválido";
        case ParseError::IllegalEscapeSequence:
            return "sequência de escape inválida";
        case ParseError::IllegalUTF8String:
            return "string UTF-8 inválida";
        case ParseError::UnterminatedString:
            return "string não terminada";
        case ParseError::MissingObject:
            return "objeto ausente após uma vírgula";
        case ParseError::DeepNesting:
            return "documento muito agrupado";
        case ParseError::DocumentTooLarge:
            return "documento muito grande";
        case ParseError::GarbageAtEnd:
            return "restos no fim do documento";
    }
    return "";
}

namespace {

// Decimal text and doubles, whatever the process's locale (the configurator's follows the
// environment's, where the point may be a comma). The standard library's floating-point
// from_chars and to_chars do it, but the WebAssembly toolchain's libc++ (14) has neither:
// there, streams in the classic locale stand in, with the same results for every number a
// profile holds.
struct DecimalRead {
    // Laid out like from_chars' result, so both branches of DecimalToDouble answer in the same
    // shape.
    const char* end;
    std::errc ec;
};

#if defined(__EMSCRIPTEN__)
// Always reports the whole text as consumed. The caller's check that `end` reached the text's end
// therefore only bites on the from_chars branch.
DecimalRead DecimalToDouble(const std::string& text, double& d) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    if (in.fail()) {
        // The text is a number by the grammar already checked: it failed by its size.
        return {text.data() + text.size(), std::errc::result_out_of_range};
    }
    d = value;
    return {text.data() + text.size(), std::errc()};
}

// Tries precisions 0 to 17 until the printed text reads back as the same double. For 0.1,
// precision 0 already gives "1e-01", the same as to_chars' shortest form. Precision 17 is always
// accepted, since it is the most that can be needed.
std::string ShortestScientific(double d) {
    for (int precision = 0; precision <= 17; ++precision) {
        std::ostringstream out;
        out.imbue(std::locale::classic());
        out << std::scientific << std::setprecision(precision) << d;
        std::istringstream back(out.str());
        back.imbue(std::locale::classic());
        double again = 0;
        back >> again;
        if (again == d || precision == 17) {
            return out.str();
        }
    }
    return {};
}

// Six significant digits in the shortest of fixed and exponent form, for example 3.14159 for pi.
std::string GeneralSixDigits(double d) {
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << std::setprecision(6) << d;
    return out.str();
}
#else
DecimalRead DecimalToDouble(const std::string& text, double& d) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), d);
    return {end, ec};
}

// Without a precision, to_chars gives the shortest text that reads back to the same double. 64
// bytes is far more than the longest such form.
std::string ShortestScientific(double d) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::scientific);
    return std::string(buffer, result.ptr);
}

std::string GeneralSixDigits(double d) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}
#endif

// Arrays and objects together may nest this deep; one level deeper gives DeepNesting.
constexpr int kNestingLimit = 1024;

bool IsSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDFFF;
}

// Encodes a code point in one to four bytes without checking it, so a surrogate value such as
// 0xD83D gets its three-byte form ED A0 BD. Utf16Collector relies on this for lone surrogates.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// One UTF-8 character from `at`; `at` moves past it only when it is valid (no overlong form,
// no surrogate, nothing beyond U+10FFFF, nothing cut off by the end).
bool ScanUtf8Char(const char*& at, const char* end, char32_t& c) {
    // Requires `at` < `end`, since the first byte is read unchecked.
    const auto* p = reinterpret_cast<const unsigned char*>(at);
    const auto* e = reinterpret_cast<const unsigned char*>(end);
    const unsigned char b = *p++;
    if (b < 0x80) {
        c = b;
        at = reinterpret_cast<const char*>(p);
        return true;
    }
    int needed = 0;
    char32_t min = 0;
    // Bytes 0x80 to 0xBF cannot start a character, and 0xC0 and 0xC1 could only start overlong
    // two-byte forms; both are refused outright.
    if (b <= 0xC1) {
        return false;
    } else if (b < 0xE0) {
        needed = 2;
        min = 0x80;
        c = b & 0x1F;
    } else if (b < 0xF0) {
        needed = 3;
        min = 0x800;
        c = b & 0x0F;
    } else if (b < 0xF5) {
        needed = 4;
        min = 0x10000;
        c = b & 0x07;
    } else {
        return false;
    }
    // Enough bytes must remain for the continuation bytes, `needed` - 1 of them.
    if (e - p < needed - 1) {
        return false;
    }
    for (int k = 0; k < needed - 1; ++k) {
        if (!IsContinuation(p[k])) {
            return false;
        }
        c = (c << 6) | (p[k] & 0x3F);
    }
    // The minimum catches overlong forms the lead byte does not reveal. For example, E0 80 80
    // decodes to 0, below 0x800, and is refused.
    if (c < min || IsSurrogate(c) || c > 0x10FFFF) {
        return false;
    }
    at = reinterpret_cast<const char*>(p + needed - 1);
    return true;
}

// Shifts before testing the digit, so on failure `result` is left altered; callers then give up on
// the whole escape.
bool AddHexDigit(char digit, char32_t& result) {
    result <<= 4;
    if (digit >= '0' && digit <= '9') {
        result |= static_cast<char32_t>(digit - '0');
    } else if (digit >= 'a' && digit <= 'f') {
        result |= static_cast<char32_t>(digit - 'a' + 10);
    } else if (digit >= 'A' && digit <= 'F') {
        result |= static_cast<char32_t>(digit - 'A' + 10);
    } else {
        return false;
    }
    return true;
}

// From the backslash; an unknown escape stands for its character.
bool ScanEscape(const char*& at, const char* end, char32_t& c) {
    // `at` starts on the backslash.
    ++at;
    if (at >= end) {
        return false;
    }
    const auto escaped = static_cast<unsigned char>(*at++);
    switch (escaped) {
        case 'b':
            c = 0x8;
            return true;
        case 'f':
            c = 0xC;
            return true;
        case 'n':
            c = 0xA;
            return true;
        case 'r':
            c = 0xD;
            return true;
        case 't':
            c = 0x9;
            return true;
        case 'u':
            c = 0;
            if (at > end - 4) {
                return false;
            }
            for (int k = 0; k < 4; ++k) {
                if (!AddHexDigit(*at, c)) {
                    return false;
                }
                ++at;
            }
            return true;
        default:
            // Covers '"', '\\' and '/' as well as any unknown letter, so "\q" reads as "q".
            c = escaped;
            return true;
    }
}

// Text of UTF-16 units as UTF-8: a high and a low surrogate in a row make one character, a lone
// one keeps its three-byte form.
class Utf16Collector {
public:
    explicit Utf16Collector(std::string& out) : out_(out) {}
    ~Utf16Collector() { Flush(); }
    Utf16Collector(const Utf16Collector&) = delete;
    Utf16Collector& operator=(const Utf16Collector&) = delete;

    // A low surrogate right after a pending high one forms one character: D83D then DE00 give
    // 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. Any other unit first writes out a pending high
    // surrogate on its own.
    void Add(char32_t unit) {
        if (high_ != 0 && unit >= 0xDC00 && unit <= 0xDFFF) {
            AppendUtf8(out_, 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00));
            high_ = 0;
            return;
        }
        Flush();
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            high_ = unit;
        } else {
            AppendUtf8(out_, unit);
        }
    }
    // Called before each raw UTF-8 character and at the string's end, so a pending high surrogate
    // is never paired with a non-escaped character.
    void Flush() {
        if (high_ != 0) {
            AppendUtf8(out_, high_);
            high_ = 0;
        }
    }

private:
    std::string& out_;
    // 0 means no pending high surrogate, since 0 is never one.
    char32_t high_ = 0;
};

// What QByteArray::toDouble makes of a number's text: the grammar of a decimal number, a digit
// before or after the point, digits in the exponent, and neither an overflow nor a non-zero
// number that comes out as zero.
std::optional<double> TextToDouble(std::string_view text) {
    // The grammar is checked by hand first, so the conversion below only ever sees well-formed
    // decimal text.
    std::size_t k = 0;
    if (k < text.size() && text[k] == '-') {
        ++k;
    }
    std::size_t mantissaDigits = 0;
    bool nonZeroMantissa = false;
    while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
        nonZeroMantissa = nonZeroMantissa || text[k] != '0';
        ++mantissaDigits;
        ++k;
    }
    if (k < text.size() && text[k] == '.') {
        ++k;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            nonZeroMantissa = nonZeroMantissa || text[k] != '0';
            ++mantissaDigits;
            ++k;
        }
    }
    // A bare "-" or "." has no mantissa digit and is refused.
    if (mantissaDigits == 0) {
        return std::nullopt;
    }
    int exponentSign = 1;
    if (k < text.size() && (text[k] == 'e' || text[k] == 'E')) {
        ++k;
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) {
            exponentSign = text[k] == '-' ? -1 : 1;
            ++k;
        }
        std::size_t exponentDigits = 0;
        while (k < text.size() && text[k] >= '0' && text[k] <= '9') {
            ++exponentDigits;
            ++k;
        }
        if (exponentDigits == 0) {
            return std::nullopt;
        }
    }
    if (k != text.size()) {
        return std::nullopt;
    }
    // from_chars takes neither a leading '+' nor nothing before the point; it is given neither.
    std::string canonical(text);
    // Supplies the missing zero before the point: ".5" becomes "0.5" and "-.5" becomes "-0.5".
    const std::size_t point = canonical.find('.');
    if (point != std::string::npos &&
        (point == 0 || canonical[point - 1] < '0' || canonical[point - 1] > '9')) {
        canonical.insert(point, "0");
    }
    double d = 0;
    const auto [end, ec] = DecimalToDouble(canonical, d);
    if (end != canonical.data() + canonical.size()) {
        return std::nullopt;
    }
    // Tested before the range, so "0e999" reads as 0 even though its exponent is out of range.
    if (!nonZeroMantissa) {
        return 0.0;  // zero, whatever its exponent
    }
    if (ec == std::errc::result_out_of_range) {
        // Too large: refused. Too small: a subnormal number is taken (some from_chars call it out
        // of range; strtod reads it, and the number's text has no point but the C locale's, as in
        // the page); one that comes out as zero is refused.
        if (exponentSign > 0) {
            return std::nullopt;
        }
        char* parsedEnd = nullptr;
        const double subnormal = std::strtod(canonical.c_str(), &parsedEnd);
        if (parsedEnd != canonical.c_str() + canonical.size() || subnormal == 0.0 ||
            !std::isfinite(subnormal)) {
            return std::nullopt;
        }
        return subnormal;
    }
    if (ec != std::errc() || !std::isfinite(d)) {
        return std::nullopt;
    }
    // Catches a non-zero text that converted to zero without an out-of-range report.
    if (d == 0.0 && nonZeroMantissa) {
        return std::nullopt;
    }
    return d;
}

// A whole double within the range of a 64-bit integer.
std::optional<std::int64_t> WholeNumber(double d) {
    // The range is half-open because 2^63 is a double but not an int64, while -2^63 is both. 1e3
    // becomes 1000, and 1.5 or 1e19 stay doubles.
    constexpr double kTwo63 = 9223372036854775808.0;
    if (!(d >= -kTwo63 && d < kTwo63) || std::trunc(d) != d) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(d);
}

// Mirrors Qt's JSON parser step by step, so that what it refuses, and the offset where it stops,
// are the same.
class Parser {
public:
    explicit Parser(std::string_view text)
        : head_(text.data()), at_(text.data()), end_(text.data() + text.size()) {}

    // The top level must be an array or an object; a bare value such as "1" fails as IllegalValue
    // at offset 1, past the byte NextToken consumed.
    ParseResult Run() {
        ParseResult result;
        EatByteOrderMark();
        const char token = NextToken();
        Value document;
        bool ok = false;
        if (token == '[') {
            document = Value::Array();
            ok = ParseArray(document);
        } else if (token == '{') {
            document = Value::Object();
            ok = ParseObject(document);
        } else {
            error_ = ParseError::IllegalValue;
        }
        if (ok) {
            EatSpace();
            if (at_ < end_) {
                error_ = ParseError::GarbageAtEnd;
                ok = false;
            }
        }
        if (!ok) {
            result.error = error_;
            // The offset is wherever `at_` stopped, which is up to one past the offending byte,
            // because tokens are consumed before they are tested.
            result.errorOffset = static_cast<std::size_t>(at_ - head_);
            return result;
        }
        result.document = std::move(document);
        // A document with a repeated key still parses; only its first repeat is reported,
        // alongside the document.
        result.repeatedKey = std::move(repeated_);
        return result;
    }

private:
    void EatByteOrderMark() {
        // Needs more than the three mark bytes, so input that is only a byte order mark keeps them
        // and then fails on the first token.
        if (end_ - at_ > 3 && static_cast<unsigned char>(at_[0]) == 0xEF &&
            static_cast<unsigned char>(at_[1]) == 0xBB &&
            static_cast<unsigned char>(at_[2]) == 0xBF) {
            at_ += 3;
        }
    }

    // Returns whether a byte remains; callers test it before anything that reads `*at_` unchecked.
    bool EatSpace() {
        while (at_ < end_) {
            const char c = *at_;
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                break;
            }
            ++at_;
        }
        return at_ < end_;
    }

    // Consumes the byte even when it is not structural, and returns 0 both for that and for the
    // end of input.
    char NextToken() {
        if (!EatSpace()) {
            return 0;
        }
        const char token = *at_++;
        switch (token) {
            case '[':
            case '{':
            case ':':
            case ',':
            case ']':
            case '}':
            case '"':
                return token;
            default:
                return 0;
        }
    }

    bool ParseObject(Value& object) {
        if (++nesting_ > kNestingLimit) {
            error_ = ParseError::DeepNesting;
            return false;
        }
        // Only a '"' starts a member; after a comma the next token must be one too. `{"a":1,}`
        // fails as MissingObject, and `{"a":1 "b":2}` leaves the loop on '"' and fails as
        // UnterminatedObject.
        char token = NextToken();
        while (token == '"') {
            if (!ParseMember(object)) {
                return false;
            }
            token = NextToken();
            if (token != ',') {
                break;
            }
            token = NextToken();
            if (token == '}') {
                error_ = ParseError::MissingObject;
                return false;
            }
        }
        if (token != '}') {
            error_ = ParseError::UnterminatedObject;
            return false;
        }
        // Nesting is only unwound on success; after an error the parse stops, so the count is
        // never used again.
        --nesting_;
        return true;
    }

    bool ParseMember(Value& object) {
        // The offset of the key's opening quote, which NextToken has already consumed; it is what
        // RepeatedKey reports.
        const std::size_t keyOffset = static_cast<std::size_t>(at_ - 1 - head_);
        std::string key;
        if (!ParseString(key)) {
            return false;
        }
        if (NextToken() != ':') {
            error_ = ParseError::MissingNameSeparator;
            return false;
        }
        // ParseValue reads `*at_` without a bounds check, so a byte must remain after the colon.
        if (!EatSpace()) {
            error_ = ParseError::UnterminatedObject;
            return false;
        }
        // Find runs before Add, so it sees only earlier keys of this object; after the first
        // repeat the lookup is skipped.
        if (!repeated_ && object.Find(key) != nullptr) {
            repeated_ = RepeatedKey{key, keyOffset};
        }
        Value& value = object.Add(std::move(key), Value());
        return ParseValue(value);
    }

    bool ParseArray(Value& array) {
        if (++nesting_ > kNestingLimit) {
            error_ = ParseError::DeepNesting;
            return false;
        }
        if (!EatSpace()) {
            error_ = ParseError::UnterminatedArray;
            return false;
        }
        // An empty array closes at once; NextToken only steps over the ']'.
        if (*at_ == ']') {
            NextToken();
        } else {
            while (true) {
                if (!EatSpace()) {
                    error_ = ParseError::UnterminatedArray;
                    return false;
                }
                array.items.emplace_back();
                if (!ParseValue(array.items.back())) {
                    return false;
                }
                const char token = NextToken();
                if (token == ']') {
                    break;
                }
                // After a value, anything but ',' or ']' is MissingValueSeparator while bytes
                // remain, or UnterminatedArray at the end. `[1,]` fails in ParseValue as
                // MissingObject instead.
                if (token != ',') {
                    error_ = EatSpace() ? ParseError::MissingValueSeparator
                                        : ParseError::UnterminatedArray;
                    return false;
                }
            }
        }
        --nesting_;
        return true;
    }

    // The rest of a literal after its first letter; like the reader it mirrors, it wants one more
    // byte after it, and stops one past the first letter that differs.
    bool ParseLiteral(std::string_view rest) {
        // For "true" with `at_` past the 't', four bytes must remain: "rue" plus one more.
        if (end_ - at_ < static_cast<std::ptrdiff_t>(rest.size()) + 1) {
            error_ = ParseError::IllegalValue;
            return false;
        }
        for (const char c : rest) {
            if (*at_++ != c) {
                error_ = ParseError::IllegalValue;
                return false;
            }
        }
        return true;
    }

    bool ParseValue(Value& value) {
        // The kind is set before the literal or string is checked; on failure the node is left
        // half-filled, but the parse fails as a whole.
        switch (*at_++) {
            case 'n':
                value = Value();
                return ParseLiteral("ull");
            case 't':
                value = Value::Bool(true);
                return ParseLiteral("rue");
            case 'f':
                value = Value::Bool(false);
                return ParseLiteral("alse");
            case '"':
                value = Value::String({});
                return ParseString(value.text);
            case '[':
                value = Value::Array();
                return ParseArray(value);
            case '{':
                value = Value::Object();
                return ParseObject(value);
            case ',':
                error_ = ParseError::IllegalValue;
                return false;
            case '}':
            case ']':
                error_ = ParseError::MissingObject;
                return false;
            default:
                // The byte is handed back to ParseNumber. A byte that cannot start a number, such
                // as 'x', yields empty text there and fails as IllegalNumber at its own offset.
                --at_;
                return ParseNumber(value);
        }
    }

    bool ParseNumber(Value& value) {
        const char* start = at_;
        bool isInt = true;
        const auto digit = [this] { return at_ < end_ && *at_ >= '0' && *at_ <= '9'; };
        if (at_ < end_ && *at_ == '-') {
            ++at_;
        }
        // A leading zero ends the integer part, so in "[012]" the number is 0 and the '1' then
        // fails as MissingValueSeparator.
        if (at_ < end_ && *at_ == '0') {
            ++at_;
        } else {
            while (digit()) {
                ++at_;
            }
        }
        if (at_ < end_ && *at_ == '.') {
            ++at_;
            while (digit()) {
                // Fractional digits that are all zero keep `isInt`, but the integer conversion
                // stops at the '.', so "1.0" still goes the double way and comes back as Integer 1
                // through WholeNumber.
                isInt = isInt && *at_ == '0';
                ++at_;
            }
        }
        if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
            isInt = false;
            ++at_;
            if (at_ < end_ && (*at_ == '-' || *at_ == '+')) {
                ++at_;
            }
            while (digit()) {
                ++at_;
            }
        }
        // A number that runs to the end of input is refused, since a valid document always closes
        // its container after it.
        if (at_ >= end_) {
            error_ = ParseError::TerminationByNumber;
            return false;
        }
        const std::string_view text(start, static_cast<std::size_t>(at_ - start));
        if (isInt) {
            std::int64_t n = 0;
            // Exact integers stay exact. One that overflows int64, such as 99999999999999999999,
            // falls through to the double path and becomes Double 1e20.
            const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
            if (ec == std::errc() && end == text.data() + text.size()) {
                value = Value::Integer(n);
                return true;
            }
        }
        const auto d = TextToDouble(text);
        if (!d) {
            error_ = ParseError::IllegalNumber;
            return false;
        }
        if (const auto whole = WholeNumber(*d)) {
            value = Value::Integer(*whole);
        } else {
            value = Value::Double(*d);
        }
        return true;
    }

    // From past the opening quote to past the closing one.
    bool ParseString(std::string& out) {
        // A first pass only validates UTF-8 and looks for a backslash; a string with no escape is
        // then copied raw, and only an escaped one is decoded a second time.
        const char* start = at_;
        bool escaped = false;
        while (at_ < end_) {
            if (*at_ == '"') {
                break;
            }
            if (*at_ == '\\') {
                escaped = true;
                break;
            }
            char32_t c = 0;
            if (!ScanUtf8Char(at_, end_, c)) {
                error_ = ParseError::IllegalUTF8String;
                return false;
            }
        }
        // Steps past the closing quote; at least one byte must follow it, since a string can never
        // end a document.
        ++at_;
        if (at_ >= end_) {
            error_ = ParseError::UnterminatedString;
            return false;
        }
        if (!escaped) {
            out.assign(start, static_cast<std::size_t>(at_ - 1 - start));
            return true;
        }
        // The decoding pass starts over from the string's start and builds `out` afresh.
        at_ = start;
        out.clear();
        Utf16Collector collector(out);
        while (at_ < end_) {
            char32_t c = 0;
            if (*at_ == '"') {
                break;
            }
            if (*at_ == '\\') {
                if (!ScanEscape(at_, end_, c)) {
                    error_ = ParseError::IllegalEscapeSequence;
                    return false;
                }
                collector.Add(c);
            } else {
                if (!ScanUtf8Char(at_, end_, c)) {
                    error_ = ParseError::IllegalUTF8String;
                    return false;
                }
                collector.Flush();
                AppendUtf8(out, c);
            }
        }
        collector.Flush();
        ++at_;
        if (at_ >= end_) {
            error_ = ParseError::UnterminatedString;
            return false;
        }
        return true;
    }

    // The start of the text, kept only to turn `at_` into offsets for errors and repeated keys.
    const char* head_;
    const char* at_;
    const char* end_;
    int nesting_ = 0;
    ParseError error_ = ParseError::NoError;
    std::optional<RepeatedKey> repeated_;
};

char HexDigitLower(unsigned value) {
    return static_cast<char>(value < 10 ? '0' + value : 'a' + value - 10);
}

// A string as the writer escapes it: '"', '\\' and control characters escaped, everything else
// as UTF-8, a lone surrogate as its \u escape.
void AppendEscaped(std::string& json, std::string_view text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto c = static_cast<unsigned char>(text[k]);
        if (c >= 0x80) {
            if (c == 0xED && k + 2 < text.size() &&
                static_cast<unsigned char>(text[k + 1]) >= 0xA0) {
                const unsigned unit = 0xD000u |
                                      ((static_cast<unsigned char>(text[k + 1]) & 0x3Fu) << 6) |
                                      (static_cast<unsigned char>(text[k + 2]) & 0x3Fu);
                json += "\\u";
                for (int shift = 12; shift >= 0; shift -= 4) {
                    json += HexDigitLower((unit >> shift) & 0xF);
                }
                k += 2;
                continue;
            }
            json += static_cast<char>(c);
            continue;
        }
        // Bytes from 0x20 up, 0x7F included, pass through as they are, except the quote and the
        // backslash.
        if (c >= 0x20 && c != '"' && c != '\\') {
            json += static_cast<char>(c);
            continue;
        }
        json += '\\';
        switch (c) {
            case '"':
                json += '"';
                break;
            case '\\':
                json += '\\';
                break;
            case 0x8:
                json += 'b';
                break;
            case 0xC:
                json += 'f';
                break;
            case 0xA:
                json += 'n';
                break;
            case 0xD:
                json += 'r';
                break;
            case 0x9:
                json += 't';
                break;
            default:
                json += "u00";
                json += HexDigitLower(c >> 4);
                json += HexDigitLower(c & 0xF);
                break;
        }
    }
}

// The sort is stable, so repeated keys keep their insertion order. The pointers stay valid only
// while `object` is not changed.
std::vector<const std::pair<std::string, Value>*> SortedMembers(const Value& object) {
    std::vector<const std::pair<std::string, Value>*> sorted;
    for (const auto& member : object.members) {
        sorted.push_back(&member);
    }
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto* a, const auto* b) { return a->first < b->first; });
    return sorted;
}

void Write(const Value& value, std::string& json, int indent, bool compact) {
    // Four spaces per level, and none at all in compact form.
    const std::string inner(compact ? 0 : 4 * static_cast<std::size_t>(indent + 1), ' ');
    const std::string outer(compact ? 0 : 4 * static_cast<std::size_t>(indent), ' ');
    switch (value.kind) {
        case Value::Kind::Null:
            json += "null";
            return;
        case Value::Kind::Bool:
            json += value.boolean ? "true" : "false";
            return;
        case Value::Kind::Integer:
            json += std::to_string(value.integer);
            return;
        case Value::Kind::Double:
            // NaN and the infinities have no JSON form and are written as null.
            json += std::isfinite(value.number) ? ShortestNumberText(value.number) : "null";
            return;
        case Value::Kind::String:
            json += '"';
            AppendEscaped(json, value.text);
            json += '"';
            return;
        case Value::Kind::Array:
            json += compact ? "[" : "[\n";
            for (std::size_t k = 0; k < value.items.size(); ++k) {
                json += inner;
                Write(value.items[k], json, indent + 1, compact);
                json +=
                    k + 1 == value.items.size() ? (compact ? "" : "\n") : (compact ? "," : ",\n");
            }
            // An empty container still gets its newline, so at level 0 it prints as "[\n]" or
            // "{\n}".
            json += outer;
            json += ']';
            return;
        case Value::Kind::Object: {
            json += compact ? "{" : "{\n";
            const auto members = SortedMembers(value);
            for (std::size_t k = 0; k < members.size(); ++k) {
                json += inner;
                json += '"';
                AppendEscaped(json, members[k]->first);
                json += compact ? "\":" : "\": ";
                Write(members[k]->second, json, indent + 1, compact);
                json += k + 1 == members.size() ? (compact ? "" : "\n") : (compact ? "," : ",\n");
            }
            json += outer;
            json += '}';
            return;
        }
    }
}

}  // namespace

ParseResult Parse(std::string_view text) {
    return Parser(text).Run();
}

std::string WriteIndented(const Value& document) {
    std::string json;
    Write(document, json, 0, false);
    // Only the indented form ends with a newline.
    json += '\n';
    return json;
}

std::string WriteCompact(const Value& value) {
    std::string json;
    Write(value, json, 0, true);
    return json;
}

std::string ShortestNumberText(double d) {
    if (!std::isfinite(d)) {
        return std::isnan(d) ? "nan" : (d > 0 ? "inf" : "-inf");
    }
    // Works on the magnitude's shortest scientific text, such as "1.235e+02" for 123.5, and adds
    // the sign back at the end.
    const std::string shortest = ShortestScientific(std::fabs(d));
    const std::string_view scientific(shortest);
    const std::size_t e = scientific.find('e');
    std::string digits;
    for (const char c : scientific.substr(0, e)) {
        if (c != '.') {
            digits += c;
        }
    }
    int exponent = 0;
    const std::string_view exponentText = scientific.substr(e + 1);
    // Skips a leading '+', which from_chars does not take for integers.
    std::from_chars(exponentText.data() + (exponentText[0] == '+' ? 1 : 0),
                    exponentText.data() + exponentText.size(), exponent);
    // The point's place: the value is 0.<digits> times ten to decpt.
    const int decpt = exponent + 1;
    const int digitCount = static_cast<int>(digits.size());
    // Decimal or exponent form, whichever is shorter: the exponent form adds "e", its sign and
    // two digits; a point is left out where nothing follows it.
    int bias = 2 + 2;
    // Weighs the decimal form's cost against the exponent form. For 10000, decpt 5 <= 1 + 4, so
    // "10000" is written; for 100000, decpt 6 > 5, so it is "1e+05".
    if (digitCount <= decpt && digitCount > 1) {
        ++bias;
    } else if (digitCount == 1 && decpt <= 0) {
        --bias;
    }
    // For 0.001, decpt is -2 and the bias is 3, so 1 + 2 <= 3 gives "0.001". For 0.0001, 1 + 3 > 3
    // gives "1e-04". For 123.5, decpt 3 <= 4 digits gives "123.5".
    const bool useDecimal = decpt <= 0            ? 1 - decpt <= bias
                            : decpt <= digitCount ? 0 <= bias
                                                  : decpt <= digitCount + bias;
    std::string text = d < 0 ? "-" : "";
    if (useDecimal) {
        if (decpt <= 0) {
            text += "0." + std::string(static_cast<std::size_t>(-decpt), '0') + digits;
        } else if (decpt >= digitCount) {
            text += digits + std::string(static_cast<std::size_t>(decpt - digitCount), '0');
        } else {
            text += digits.substr(0, static_cast<std::size_t>(decpt)) + "." +
                    digits.substr(static_cast<std::size_t>(decpt));
        }
        return text;
    }
    text += digits.substr(0, 1);
    if (digitCount > 1) {
        text += "." + digits.substr(1);
    }
    // The exponent of the first digit is one below decpt. It is written with a sign and at least
    // two digits, as in "1e+21" or "1e-04".
    const int shown = decpt - 1;
    text += shown < 0 ? "e-" : "e+";
    const std::string magnitude = std::to_string(shown < 0 ? -shown : shown);
    text += (magnitude.size() < 2 ? "0" : "") + magnitude;
    return text;
}

// Six significant digits, for example 3.14159 for pi, independent of the process's locale on both
// builds.
std::string SixDigitNumberText(double d) {
    return GeneralSixDigits(d);
}

}  // namespace travo::json
