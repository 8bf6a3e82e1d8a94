/*
 * Parses command-line flags into Options and builds the usage text, both from one five-entry
 * table. ParseOptions walks args from index 1 and splits each flag into a name and an optional
 * "=value". It finds the name in kOptions and, by kind, sets a switch, stores text or parses an
 * integer. Any mistake returns OptionsRefused holding the message and the full usage. Usage takes
 * its defaults from a default-built Options, so the listed defaults match what parsing starts
 * from.
 */
#include "common/options.hpp"

#include <array>
#include <charconv>
#include <limits>
#include <optional>

namespace qel::common {

namespace {

// Int and Text need a value, from "=value" or the next word; Switch takes none, or "=value".
enum class Kind { Int, Text, Switch };

struct OptionInfo {
    const char* name;
    Kind kind;
    const char* usage;
};

// Sorted by name: the usage listing follows this order.
constexpr std::array<OptionInfo, 5> kOptions{{
    {"path", Kind::Text, "Percorso della stampante condivisa"},
    {"port", Kind::Int, "Porta su cui accettare le connessioni"},
    {"startclient", Kind::Switch, "Avvia il client web automaticamente"},
    {"verbose", Kind::Switch, "Visualizza messaggi dettagliati"},
    {"version", Kind::Text, "Versione del sistema (fisc|nfis|test)"},
}};

const OptionInfo* findOption(const std::string& name) {
    for (const auto& option : kOptions)
        if (name == option.name) return &option;
    return nullptr;
}

// A text in double quotes with backslashes, quotes and control bytes escaped.
std::string quoted(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (unsigned char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                // Other control bytes print as \x with two lowercase hex digits; e.g. byte 1
                // becomes \x01.
                if (c < 0x20 || c == 0x7f) {
                    out += "\\x";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xf];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

enum class NumberError { Syntax, Range };

bool isDigitIn(char c, int base) {
    // value starts at 99, so any character that is not a digit or letter fails for every base.
    // Letters count from 10, so 'f' is 15 and passes only in base 16.
    int value = 99;
    if (c >= '0' && c <= '9') value = c - '0';
    else if (c >= 'a' && c <= 'z') value = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z') value = c - 'A' + 10;
    return value < base;
}

// An integer with an optional sign and base prefix (0x, 0o, 0b, or a leading
// 0 for octal); "_" may separate digits.
std::expected<std::int64_t, NumberError> parseInteger(std::string s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    int base = 10;
    bool prefixed = false;
    if (s.size() >= 2 && s[0] == '0') {
        // OR with 0x20 lowercases ASCII letters, so 0X, 0O and 0B work too. Any other text of two
        // or more characters starting with 0 is read as octal with the 0 kept; e.g. "017" is 15
        // and "09" is a syntax error. "0" alone stays decimal.
        char p = static_cast<char>(s[1] | 0x20);
        if (p == 'x') base = 16, prefixed = true;
        else if (p == 'o') base = 8, prefixed = true;
        else if (p == 'b') base = 2, prefixed = true;
        else base = 8;
        if (prefixed) s.erase(0, 2);
    }
    // "_" may only stand between digits, or right after a base prefix.
    std::string digits;
    // previous starts as '0' after a prefix, so "0x_ff" is allowed, and as '^' otherwise, so a
    // leading "_" is refused. "1__2" fails at the second underscore; a trailing one is caught
    // after the loop.
    char previous = prefixed ? '0' : '^';
    for (char c : s) {
        if (c == '_') {
            if (previous != '0') return std::unexpected(NumberError::Syntax);
            previous = '_';
            continue;
        }
        if (!isDigitIn(c, base)) return std::unexpected(NumberError::Syntax);
        digits += c;
        previous = '0';
    }
    if (digits.empty() || previous == '_') return std::unexpected(NumberError::Syntax);
    std::uint64_t magnitude = 0;
    // The digits are read into an unsigned 64-bit magnitude; anything above 2^64-1 is reported as
    // out of range.
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (ec == std::errc::result_out_of_range) return std::unexpected(NumberError::Range);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::unexpected(NumberError::Syntax);
    constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (negative) {
        // Negatives allow a magnitude up to 2^63, so "-9223372036854775808" is accepted. 0 -
        // magnitude wraps in unsigned arithmetic, and the conversion yields the negative value.
        if (magnitude > kMax + 1) return std::unexpected(NumberError::Range);
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > kMax) return std::unexpected(NumberError::Range);
    return static_cast<std::int64_t>(magnitude);
}

std::optional<bool> parseSwitch(const std::string& s) {
    // Only these spellings are accepted; e.g. "yes" or "TRUE " is refused.
    if (s == "1" || s == "t" || s == "T" || s == "TRUE" || s == "true" || s == "True") return true;
    if (s == "0" || s == "f" || s == "F" || s == "FALSE" || s == "false" || s == "False") return false;
    return std::nullopt;
}

}  // namespace

std::string Usage(const std::string& program, const std::string& defaultPath) {
    // The port and version defaults come from Options' initializers, and the path from the caller.
    // Each default is listed only when non-zero or non-empty.
    const Options defaults{.path = defaultPath};
    std::string out = "Usage of " + program + ":\n";
    for (const auto& option : kOptions) {
        out += "  -";
        out += option.name;
        if (option.kind == Kind::Int) out += " int";
        if (option.kind == Kind::Text) out += " string";
        out += "\n    \t";
        out += option.usage;
        const std::string name = option.name;
        if (name == "port" && defaults.port != 0) out += " (default " + std::to_string(defaults.port) + ")";
        if (name == "path" && !defaults.path.empty()) out += " (default " + quoted(defaults.path) + ")";
        if (name == "version" && !defaults.version.empty()) out += " (default " + quoted(defaults.version) + ")";
        out += "\n";
    }
    return out;
}

std::expected<Options, OptionsRefused> ParseOptions(const std::vector<std::string>& args,
                                                    const std::string& defaultPath) {
    // With empty args the usage names an empty program.
    const std::string program = args.empty() ? std::string() : args[0];
    auto refuse = [&](const std::string& line) {
        return std::unexpected(OptionsRefused{line + "\n" + Usage(program, defaultPath)});
    };

    Options options{.path = defaultPath};
    // A repeated flag overwrites the earlier value; e.g. "-port 1 -port 2" leaves 2.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A word shorter than two characters or not starting with "-" ends parsing, so a lone "-"
        // and everything after it are left unread.
        if (arg.size() < 2 || arg[0] != '-') break;
        std::size_t dashes = 1;
        if (arg[1] == '-') {
            if (arg.size() == 2) break;  // "--" ends the options
            dashes = 2;
        }
        std::string name = arg.substr(dashes);
        // Refuses "---x", "-=x" and "--=x".
        if (name.empty() || name[0] == '-' || name[0] == '=') return refuse("bad flag syntax: " + arg);

        std::optional<std::string> value;
        // Only the first '=' splits the word: "-path=a=b" gives the value "a=b".
        if (auto eq = name.find('=', 1); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.erase(eq);
        }
        const OptionInfo* option = findOption(name);
        if (option == nullptr) {
            // Help returns the usage alone, with no line naming a mistake.
            if (name == "help" || name == "h") return std::unexpected(OptionsRefused{Usage(program, defaultPath)});
            return refuse("flag provided but not defined: -" + name);
        }
        if (option->kind == Kind::Switch) {
            bool on = true;
            if (value) {
                auto parsed = parseSwitch(*value);
                if (!parsed) return refuse("invalid boolean value " + quoted(*value) + " for -" + name + ": parse error");
                on = *parsed;
            }
            (name == "verbose" ? options.verbose : options.startclient) = on;
            continue;
        }
        if (!value) {
            if (i + 1 >= args.size()) return refuse("flag needs an argument: -" + name);
            // The next word is taken even when it starts with "-"; e.g. "-path -port" sets path to
            // "-port".
            value = args[++i];
        }
        if (option->kind == Kind::Text) {
            (name == "path" ? options.path : options.version) = *value;
            continue;
        }
        auto number = parseInteger(*value);
        if (!number)
            return refuse("invalid value " + quoted(*value) + " for flag -" + name + ": " +
                          (number.error() == NumberError::Range ? "value out of range" : "parse error"));
        // Any int64 is stored; e.g. -port=0x7d3 gives 2003.
        options.port = *number;
    }
    return options;
}

}  // namespace qel::common
