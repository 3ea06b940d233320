/*
 * Turns the emulator's command-line arguments into an EmulatorOptions and holds the usage text.
 * ParseOptions walks the arguments once and checks each '--name' against the kOptions table. It
 * sets flags directly and hands each value, taken from after '=' or from the next argument, to
 * Apply, which parses it with ParseUnsigned or ParseReal within that option's range. The first bad
 * argument stops parsing and comes back as the error text, with the options filled in so far; a
 * repeated option keeps its last value. After the loop, pairs of options that cannot go together
 * are checked.
 */
#include "emulator/EmulatorOptions.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "emulator/AdapterHold.h"
#include "emulator/LinePacer.h"
#include "platform/PortMap.h"

namespace travo::emu {
namespace {

// Upper bound for --silent-after and --hangup-after; 1e7 seconds is about 116 days.
constexpr double kMaxSeconds = 1e7;
// Upper bound for --bl-write-time, one hour.
constexpr double kMaxWriteSeconds = 3600;

// Parses a whole string as an unsigned number no greater than max: decimal, or hexadecimal after a
// 0x or 0X prefix. Every character is checked first, so signs, spaces and trailing text, which
// strtoull would skip or stop at, are refused outright. Example: "0xFF" with max 255 gives 255,
// "256" with max 255 gives nothing, and "0x" alone is too short to strip, stays decimal and fails
// on the 'x'.
std::optional<std::uint64_t> ParseUnsigned(const std::string& text, std::uint64_t max) {
    std::string digits = text;
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    }
    // Twenty digits hold any 64-bit value (18446744073709551615 has twenty); longer input, even if
    // made long by leading zeros, is refused before conversion.
    if (digits.empty() || digits.size() > 20) {
        return std::nullopt;
    }
    for (const char c : digits) {
        const bool ok = base == 10 ? (c >= '0' && c <= '9')
                                   : ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                                      (c >= 'A' && c <= 'F'));
        if (!ok) {
            return std::nullopt;
        }
    }
    // errno is cleared so that ERANGE can only come from this call; strtoull sets it for an
    // all-digit value past 64 bits, such as 18446744073709551616.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits.c_str(), &end, base);
    if (errno == ERANGE || *end != '\0' || value > max) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(value);
}

// Parses a whole string as a finite real from low to high. The first character must be a digit or
// '.', which turns away signs, leading blanks and words such as inf or nan before strtod sees
// them. Example: "." converts nothing, so end stays on the '.' and the text is refused; "1e999"
// overflows to infinity and fails isfinite.
std::optional<double> ParseReal(const std::string& text, double low, double high) {
    if (text.empty() || !((text[0] >= '0' && text[0] <= '9') || text[0] == '.')) {
        return std::nullopt;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (*end != '\0' || !std::isfinite(value) || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

// One entry of the option table: the name without its leading dashes, and whether it consumes a
// value.
struct KnownOption {
    const char* name;
    bool takesValue;
};

// Every option ParseOptions accepts. Entries with takesValue are stored by Apply; the rest are set
// directly in ParseOptions, so an option needs an entry here and a branch in one of the two to
// have any effect.
constexpr KnownOption kOptions[] = {
    {"help", false},
    {"pieces", false},
    {"no-register", false},
    {"quiet", false},
    {"reject-writes", false},
    {"com", true},
    {"model", true},
    {"version", true},
    {"serial", true},
    {"seed", true},
    {"corrupt-crc", true},
    {"drop", true},
    {"silent-after", true},
    {"hangup-after", true},
    {"line-rate", true},
    {"adapter-latency", true},
    {"max-baud", true},
    {"bootloader", true},
    {"bl-write-time", true},
    {"bl-refuse-start", false},
    {"bl-firmware-id", true},
    {"bl-silent-identification", false},
    {"bl-stop-after", true},
    {"bl-refuse-packet", true},
    {"bl-late-answer", true},
    {"bl-request-out-of-order", false},
    {"bl-request-past-end", false},
    {"bl-ignore-cancel", false},
    {"bl-verdict", true},
    {"bl-lose-rate-check", false},
    {"bl-lose-verdict", false},
    {"bl-lose-transfer-end", false},
    {"bl-raised-corrupt", true},
    {"bl-window", true},
};

// Exact, case-sensitive linear search; null for a name not in the table, including the empty name
// that '--=x' produces.
const KnownOption* FindOption(const std::string& name) {
    for (const auto& option : kOptions) {
        if (name == option.name) {
            return &option;
        }
    }
    return nullptr;
}

// Stores one option's value; returns an error text, empty when good.
std::string Apply(const std::string& name, const std::string& value, EmulatorOptions& o) {
    // Builds the message quoting the raw value and the option name, e.g. "invalid value 'abc' for
    // --seed (expected ...)".
    const auto bad = [&](const char* expected) {
        return "invalid value '" + value + "' for --" + name + " (expected " + expected + ")";
    };
    if (name == "com") {
        // ParseUnsigned enforces the upper port-map bound, and the comparison below enforces the
        // lower one.
        const auto n = ParseUnsigned(value, kMaxComNumber);
        if (!n || *n < static_cast<std::uint64_t>(kMinComNumber)) {
            return bad("a COM number from 1 to 255");
        }
        o.com = static_cast<int>(*n);
    } else if (name == "model" || name == "version") {
        // Model and version share one 0..255 check; the conditional expression picks which
        // identity byte receives the value.
        const auto n = ParseUnsigned(value, 255);
        if (!n) {
            return bad("a number from 0 to 255");
        }
        (name == "model" ? o.identity.model : o.identity.version) = static_cast<std::uint8_t>(*n);
    } else if (name == "serial") {
        const auto n = ParseUnsigned(value, std::numeric_limits<std::uint32_t>::max());
        if (!n) {
            return bad("a number from 0 to 4294967295");
        }
        o.identity.serial = static_cast<std::uint32_t>(*n);
    } else if (name == "seed") {
        // The whole 64-bit range is allowed, so for an all-digit value only the length limit or
        // ERANGE inside ParseUnsigned can refuse it.
        const auto n = ParseUnsigned(value, std::numeric_limits<std::uint64_t>::max());
        if (!n) {
            return bad("a number from 0 to 18446744073709551615");
        }
        o.seed = *n;
    } else if (name == "corrupt-crc" || name == "drop") {
        // Both ends, 0 and 1, are accepted; the option name decides below which fault field
        // receives the fraction.
        const auto f = ParseReal(value, 0.0, 1.0);
        if (!f) {
            return bad("a fraction from 0 to 1");
        }
        (name == "drop" ? o.faults.dropFraction : o.faults.corruptFraction) = *f;
    } else if (name == "silent-after" || name == "hangup-after") {
        // Zero is allowed, and "0.5" and ".5" both parse; values past kMaxSeconds are refused.
        const auto s = ParseReal(value, 0.0, kMaxSeconds);
        if (!s) {
            return bad("seconds, 0 or more");
        }
        (name == "silent-after" ? o.silentAfter : o.hangupAfter) = *s;
    } else if (name == "line-rate") {
        // Checked against LinePacer's kMinBaud and kMaxBaud, the limits the usage text gives as 50
        // to 4000000.
        const auto n = ParseUnsigned(value, LinePacer::kMaxBaud);
        if (!n || *n < LinePacer::kMinBaud) {
            return bad("bits a second from 50 to 4000000");
        }
        o.lineRate = static_cast<std::uint32_t>(*n);
    } else if (name == "adapter-latency") {
        const auto n = ParseUnsigned(value, AdapterHold::kMaxLatencyMs);
        if (!n) {
            return bad("milliseconds from 0 to 255");
        }
        o.adapterLatencyMs = static_cast<int>(*n);
    } else if (name == "max-baud") {
        const auto n = ParseUnsigned(value, LinePacer::kMaxBaud);
        // The floor is the bootloader's base line rate rather than the pacer's minimum, so slower
        // rates are refused here.
        if (!n || *n < boot::kBaseLineRate) {
            return bad("bits a second from 115200 to 4000000");
        }
        o.maxBaud = static_cast<std::uint32_t>(*n);
    } else if (name == "bl-raised-corrupt") {
        const auto f = ParseReal(value, 0.0, 1.0);
        if (!f) {
            return bad("a fraction from 0 to 1");
        }
        o.bootFaults.raisedCorruptFraction = *f;
    } else if (name == "bl-window") {
        // Zero fits ParseUnsigned's range, so it is refused explicitly: a window must hold at
        // least one request.
        const auto n = ParseUnsigned(value, 16);
        if (!n || *n == 0) {
            return bad("a number of requests from 1 to 16");
        }
        o.bootWindow = static_cast<std::uint8_t>(*n);
    } else if (name == "bootloader") {
        // Any byte is a model code, including 0; the field is an optional, so giving the option at
        // all is what enables the bootloader.
        const auto n = ParseUnsigned(value, 255);
        if (!n) {
            return bad("a model code from 0 to 255");
        }
        o.bootloaderModel = static_cast<std::uint8_t>(*n);
    } else if (name == "bl-write-time") {
        const auto s = ParseReal(value, 0.0, kMaxWriteSeconds);
        if (!s) {
            return bad("seconds from 0 to 3600");
        }
        o.bootWriteSeconds = *s;
    } else if (name == "bl-firmware-id" || name == "bl-stop-after") {
        // Zero is allowed for both fields here, unlike the packet numbers below.
        const auto n = ParseUnsigned(value, 65535);
        if (!n) {
            return bad("a number from 0 to 65535");
        }
        (name == "bl-firmware-id" ? o.bootFaults.firmwareId : o.bootFaults.stopAfter) =
            static_cast<std::uint16_t>(*n);
    } else if (name == "bl-refuse-packet" || name == "bl-late-answer") {
        // Packet numbers start at 1, so 0 is refused even though it fits the range.
        const auto n = ParseUnsigned(value, 65535);
        if (!n || *n == 0) {
            return bad("a packet number from 1 to 65535");
        }
        (name == "bl-refuse-packet" ? o.bootFaults.refusePacket : o.bootFaults.lateAnswer) =
            static_cast<std::uint16_t>(*n);
    } else if (name == "bl-verdict") {
        // Any byte is accepted as the verdict, including 8.
        const auto n = ParseUnsigned(value, 255);
        if (!n) {
            return bad("a verdict from 0 to 255");
        }
        o.bootFaults.verdict = static_cast<std::uint8_t>(*n);
    }
    // An empty text means success to ParseOptions.
    return {};
}

}  // namespace

// Reads the arguments left to right in one pass. Each early return leaves result.options holding
// what was parsed up to that point.
OptionsResult ParseOptions(const std::vector<std::string>& arguments) {
    OptionsResult result;
    EmulatorOptions& o = result.options;
    std::string bootloaderOption;  // the last bootloader fault given, for the message
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string& argument = arguments[k];
        // The short form is matched whole, before the '--' check; any other single-dash argument,
        // such as "-q", ends in the unexpected-argument error.
        if (argument == "-h") {
            o.help = true;
            continue;
        }
        // Needs "--" and at least one more character, so a bare "--" or a positional word is an
        // unexpected argument.
        if (argument.size() < 3 || argument.compare(0, 2, "--") != 0) {
            result.error = "unexpected argument '" + argument + "'";
            return result;
        }
        // The name runs from after the dashes to the first '=' or the end. For "--com=5", equals
        // is 5, so the name is "com" (length 5 - 2 = 3), and the value is everything after that
        // '='.
        const std::size_t equals = argument.find('=');
        const std::string name =
            argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
        const KnownOption* known = FindOption(name);
        if (known == nullptr) {
            result.error = "unknown option '--" + name + "'";
            return result;
        }
        // Flags refuse any '=' form, even an empty one such as "--quiet=".
        if (!known->takesValue) {
            if (equals != std::string::npos) {
                result.error = "option '--" + name + "' takes no value";
                return result;
            }
            if (name == "help") {
                o.help = true;
            } else if (name == "pieces") {
                o.pieces = true;
            } else if (name == "no-register") {
                o.registerCom = false;
            } else if (name == "quiet") {
                o.quiet = true;
            } else if (name == "reject-writes") {
                o.rejectWrites = true;
            } else if (name == "bl-refuse-start") {
                o.bootFaults.refuseStart = true;
            } else if (name == "bl-silent-identification") {
                o.bootFaults.silentIdentification = true;
            } else if (name == "bl-request-out-of-order") {
                o.bootFaults.outOfOrder = true;
            } else if (name == "bl-request-past-end") {
                o.bootFaults.pastEnd = true;
            } else if (name == "bl-ignore-cancel") {
                o.bootFaults.ignoreCancel = true;
            } else if (name == "bl-lose-rate-check") {
                o.bootFaults.loseRateCheck = true;
            } else if (name == "bl-lose-verdict") {
                o.bootFaults.loseVerdict = true;
            } else if (name == "bl-lose-transfer-end") {
                o.bootFaults.loseTransferEnd = true;
            }
            // Any bootloader flag is remembered, so the final check can name it if --bootloader is
            // missing.
            if (name.rfind("bl-", 0) == 0) {
                bootloaderOption = "--" + name;
            }
            continue;
        }
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (k + 1 < arguments.size()) {
            value = arguments[++k];
        } else {
            result.error = "option '--" + name + "' needs a value";
            return result;
        }
        // Apply returns an empty string on success, so the error field also serves as the stop
        // condition.
        result.error = Apply(name, value, o);
        if (!result.error.empty()) {
            return result;
        }
        // --max-baud counts as a bootloader setting though it lacks the bl- prefix; --bootloader
        // itself matches neither test and is never recorded.
        if (name.rfind("bl-", 0) == 0 || name == "max-baud") {
            bootloaderOption = "--" + name;
        }
    }
    // These checks run after every argument is read, so their order on the command line does not
    // matter, and only the first conflict found is reported. They test whether the optionals are
    // present, so "--com 1 --no-register" is a conflict.
    if (o.com && !o.registerCom) {
        result.error = "--com and --no-register exclude each other";
    } else if (o.pieces && o.lineRate) {
        result.error = "--pieces and --line-rate exclude each other";
    } else if (!bootloaderOption.empty() && !o.bootloaderModel) {
        result.error = bootloaderOption + " needs --bootloader";
    }
    return result;
}

// Text for --help. The ranges and defaults written here are separate from the checks in Apply and
// the defaults in EmulatorOptions, so each must be kept in step by hand.
std::string UsageText(const std::string& program) {
    return "Usage: " + program + R"( [options]

Emulates a tracker on a pseudo-terminal and offers it to the configurator as COM<n>.
Prints "device <tty path>", "com <n>" (unless --no-register), "record <id> <hex>" for each
settings record and "ready" on standard output, then answers identification, status and
settings requests until SIGINT or SIGTERM, printing a "record" line for every record stored.
With --bootloader it also takes firmware updates.

Options:
  --com N             register as COM<N> (1..255); default: first free from COM200
  --model N           model code byte (default 61, 0x3D)
  --version N         firmware version byte, high nibble major, low nibble minor
                      (default 0x12, shown as V1.02)
  --serial N          serial number, 0..4294967295 (default 1234567)
  --seed N            seed of the simulation and fault choices (default: from the clock)
  --pieces            send each reply in pieces of 1 to 8 bytes, a few ms apart
  --corrupt-crc F     fraction 0..1 of the replies sent with a wrong CRC
  --drop F            fraction 0..1 of the replies not sent at all
  --silent-after S    stop answering after S seconds (requests are still read)
  --hangup-after S    after S seconds close the pseudo-terminal, remove the link, exit
  --reject-writes     reject every settings write (frames and the APN command); reads work
  --line-rate BAUD    pace reading and writing to a serial line of BAUD bits a second
                      (10 bits a byte), 50..4000000; not with --pieces
  --adapter-latency MS
                      deliver what the tracker sends as a USB-serial adapter (FTDI) with a
                      latency timer of MS milliseconds does, 0..255 (default 0: none): the
                      bytes that crossed the line go to the tool in blocks of 62 at once, or
                      whatever has gathered at each tick of the timer (every MS ms from the
                      start); the tool's bytes pass at once
  --bootloader M      answer firmware updates: 0xB0 or 0xB1 restarts into a bootloader that
                      identifies itself as model M and takes the image packet by packet;
                      prints "firmware <packets> <bytes> <sha256>" after verdict 8, else
                      "firmware-end <how> <packets> <bytes>"
  --bl-write-time S   seconds from the end of the transfer to the verdict (default 1)
  --max-baud B        the highest line rate the bootloader takes when the tool proposes a
                      faster line (921600, 460800, 230400; default 921600; 115200 takes none);
                      --line-rate pacing follows the rate in force, and each change is logged
  --no-register       do not create a COM link; only print the device path
  --quiet             no log on standard error (standard output is unchanged)
  -h, --help          this text

  --bl-window W       keep up to W packet requests out at once when the tool offers a request
                      window (1 to 16, default 8: the offer's, taken up to W); 1 is a
                      bootloader that knows nothing of the window and asks one at a time
Bootloader faults (with --bootloader):
  --bl-refuse-start           refuse every start (0x33 B2, reason 0)
  --bl-firmware-id ID         take only firmware identifier ID (others: 0x33 B2, reason 1)
  --bl-silent-identification  never answer the bootloader identification 0xB1
  --bl-stop-after N           stop requesting packets after N packets
  --bl-refuse-packet N        refuse the first answer for packet N (0x33 B4, reason 3)
  --bl-late-answer N          take the first answer for packet N 1.5 s late, after repeating
                              the request (the tool answers the repeat too)
  --bl-request-out-of-order   request the packets pairwise swapped: 2, 1, 4, 3, ...
  --bl-request-past-end       after the last packet request one more (count + 1)
  --bl-ignore-cancel          never answer a cancellation 0xB3
  --bl-verdict V              verdict V after a complete transfer instead of 8
  --bl-lose-rate-check        every check request at a new line rate (0xB7) is lost
  --bl-lose-verdict           the verdict (0x36) is lost: the update ends on the tracker as it
                              would (after 8 the new application runs), the tool hears nothing
  --bl-lose-transfer-end      every transfer end (0x35) is lost, and the verdict as well
  --bl-raised-corrupt F       fraction 0..1 of the replies sent with a wrong CRC once a raised
                              line rate is checked (its acknowledgement excepted)

Numbers are decimal or 0x-prefixed hex; S and F may have decimals. Exit status: 0 after a
signal or --hangup-after, 1 when the port cannot be set up, 2 for invalid options.
)";
}

}  // namespace travo::emu
