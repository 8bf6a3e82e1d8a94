/*
 * Sends raw print jobs to a file or to a TCP address. Print turns a job into bytes, either a
 * "bytes:" list read by parseByteList or the text unchanged. Under the lock, send picks sendTcp
 * for a path with a colon and a whole-file write for anything else. sendTcp opens one connection
 * per job, connects directly when both host and port are numeric, resolves them otherwise, writes
 * everything and closes.
 */
#include "dirprinter/dirprinter.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <charconv>
#include <cstdint>
#include <utility>

#include "platform/file.hpp"

namespace qel::dirprinter {

namespace {
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::string_view kLoggerName = "dirprinter";
constexpr std::string_view kBytesPrefix = "bytes:";
constexpr std::string_view kInvalidPath = "dirprinter.SetPrintPath: il percorso di stampa specificato non è valido";
constexpr std::string_view kEmptyJob = "dirprinter.Print: i comandi di stampa non sono stati specificati";
constexpr std::string_view kSendingBytes = "invio i dati con prefisso 'bytes:' alla stampante";
constexpr std::string_view kSendingText = "invio i dati alla stampante";

common::Error numberError(std::string_view item, std::string_view reason) {
    return common::Error{"parsing \"" + std::string(item) + "\": " + std::string(reason)};
}

// A decimal integer in the 32-bit signed range: optional sign, digits only.
common::Result<std::int32_t> parseItem(std::string_view item) {
    // kLimit is 2^31, so values from -2^31 to 2^31-1 pass. "-2147483648" negates to -kLimit and
    // passes, while "2147483648" equals kLimit and is out of range.
    constexpr std::int64_t kLimit = std::int64_t{1} << 31;
    std::string_view digits = item;
    const bool negative = !digits.empty() && digits.front() == '-';
    // A lone sign leaves no digits, so "-" and "+" are malformed.
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) digits.remove_prefix(1);
    if (digits.empty()) return std::unexpected(numberError(item, "malformed number"));
    std::int64_t value = 0;
    bool tooLarge = false;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::unexpected(numberError(item, "malformed number"));
        // Growth stops once value passes kLimit, so the int64 cannot overflow. Scanning goes on,
        // so "99999999999x" is reported as malformed rather than out of range.
        if (!tooLarge) value = value * 10 + (c - '0');
        if (value > kLimit) tooLarge = true;  // stop growing; every digit must still be checked
    }
    if (negative) value = -value;
    if (tooLarge || value < -kLimit || value >= kLimit)
        return std::unexpected(numberError(item, "number out of range"));
    return static_cast<std::int32_t>(value);
}

// host:port or [v6]:port, the brackets removed from the host.
common::Result<std::pair<std::string, std::string>> splitAddress(std::string_view address) {
    std::string_view host;
    std::string_view rest;
    // "[::1]:9100" gives host "::1" and port "9100". "[::1]" alone fails for want of a port.
    if (address.starts_with('[')) {
        auto close = address.find(']');
        if (close == std::string_view::npos) return common::fail("missing ']' in address");
        host = address.substr(1, close - 1);
        rest = address.substr(close + 1);
        if (rest.empty()) return common::fail("missing port in address");
        if (rest.front() != ':') return common::fail("unexpected text after ']' in address");
    } else {
        // Splits at the last colon, so an IPv6 host needs brackets. "printer:9100" gives
        // ("printer", "9100"), "a:b:9100" fails, and "host:" gives an empty port.
        auto colon = address.rfind(':');
        if (colon == std::string_view::npos) return common::fail("missing port in address");
        host = address.substr(0, colon);
        // rest keeps the colon; the final substr(1) drops it.
        rest = address.substr(colon);
        if (host.find(':') != std::string_view::npos) return common::fail("too many colons in address");
    }
    return std::pair{std::string(host), std::string(rest.substr(1))};
}

// One connection: connect, write everything, close. Nothing is read back.
common::Result<std::size_t> sendTcp(std::string_view payload, const std::string& address) {
    const std::string what = "connect " + address + ": ";
    auto parts = splitAddress(address);
    if (!parts) return common::fail(what + parts.error().message);
    asio::io_context io;
    boost::system::error_code ec;
    tcp::socket socket(io);
    // A numeric address needs no name lookup.
    const auto ip = asio::ip::make_address(parts->first, ec);
    // The port counts as numeric only when every character is parsed as a 16-bit number. "70000"
    // and "raw" are not numeric.
    std::uint16_t port = 0;
    const auto& portText = parts->second;
    const auto parsed = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    const bool numericPort =
        !portText.empty() && parsed.ec == std::errc() && parsed.ptr == portText.data() + portText.size();
    if (!ec && numericPort) {
        socket.connect(tcp::endpoint(ip, port), ec);
    } else {
        // Clears make_address's error, so the check after the branch sees only the resolver's or
        // the connect's result.
        ec = {};
        tcp::resolver resolver(io);
        auto endpoints = resolver.resolve(parts->first, parts->second, ec);
        if (ec) return common::fail(what + ec.message());
        asio::connect(socket, endpoints, ec);
    }
    if (ec) return common::fail(what + ec.message());
    // asio::write keeps writing until the whole payload is sent or an error occurs.
    const std::size_t written = asio::write(socket, asio::buffer(payload.data(), payload.size()), ec);
    boost::system::error_code ignored;
    socket.close(ignored);  // also after a failed write
    if (ec) return common::fail("write " + address + ": " + ec.message());
    return written;
}
}  // namespace

// Only the presence of a colon decides. An empty path counts as a file path.
bool isNetPath(std::string_view path) { return !path.empty() && path.find(':') != std::string_view::npos; }

common::Result<std::string> parseByteList(std::string_view list) {
    std::string payload;
    while (true) {
        const auto comma = list.find(',');
        // The last item has no comma, and substr(0, npos) takes the rest. An empty list, "1,,2" or
        // a trailing comma gives an empty item, which is malformed.
        auto value = parseItem(list.substr(0, comma));
        if (!value) return std::unexpected(value.error());
        // The low 8 bits, as two's complement: -1 gives 0xFF, 256 gives 0x00.
        payload.push_back(static_cast<char>(static_cast<std::uint32_t>(*value) & 0xFFu));
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return payload;
}

void DirPrinter::SetLogOutput(common::Writer& out) {
    std::lock_guard guard(lock_);
    log_ = common::NewLogger(out, kLoggerName);
}

common::Failure DirPrinter::SetPrintPath(const std::string& path) {
    log_->Log("impostazione del percorso di stampa su '" + path + "'\n");
    if (path.empty()) return common::Error{std::string(kInvalidPath)};
    std::lock_guard guard(lock_);
    // Written under the lock, so a Print in progress keeps the path it read and the next one sees
    // the whole new path.
    printPath_ = path;
    return std::nullopt;
}

common::Failure DirPrinter::Print(const std::string& job) {
    if (job.empty()) return common::Error{std::string(kEmptyJob)};
    std::string payload;
    if (job.starts_with(kBytesPrefix)) {
        log_->Log(kSendingBytes);
        auto bytes = parseByteList(std::string_view(job).substr(kBytesPrefix.size()));
        if (!bytes) return bytes.error();  // before the lock: a bad job never waits for the printer
        payload = std::move(*bytes);
    } else {
        log_->Log(kSendingText);
        payload = job;
    }
    // The lock covers the read of printPath_ and the whole send, so a SetPrintPath or a second job
    // waits for the job in flight.
    std::lock_guard guard(lock_);
    auto sent = send(payload, printPath_);
    // The byte count is dropped; only failure matters to the caller.
    if (!sent) return sent.error();
    return std::nullopt;
}

common::Result<std::size_t> DirPrinter::send(std::string_view payload, const std::string& path) {
    if (isNetPath(path)) return sendTcp(payload, path);
    return platform::writeWholeFile(path, payload);
}

}  // namespace qel::dirprinter
