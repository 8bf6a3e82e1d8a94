// The receipts host and the download of one receipt into a temporary file.
#include "server/consumer.hpp"

#include <boost/json.hpp>

#include <array>
#include <limits>

#include "http/client.hpp"
#include "platform/file.hpp"
#include "platform/fileio.hpp"
#include "server/server.hpp"

namespace qel::server {

namespace json = boost::json;

namespace {
constexpr std::string_view kSettingHost = "impostazione dell'host per il rendering delle ricevute su: '%s'\n";
constexpr std::string_view kInvalidHost = "server.setReceiptsHost: l'host specificato non è valido";
constexpr std::string_view kNoReceiptsHost =
    "server.downloadReceipt: l'host per il rendering delle ricevute non è stato configurato";
constexpr std::string_view kReceiptFilePrefix = "QPS_PDF_";
constexpr std::string_view kReceiptScheme = "http";
const std::vector<std::string> kReceiptPath = {"Ajax", "GenerateReceipt.ashx"};
constexpr std::string_view kAreaKey = "AreaId";
constexpr std::string_view kSessionKey = "SessionId";
constexpr std::string_view kSubTransactionKey = "SubTransactionId";
// A shorter body is the service's error message, not a PDF document.
constexpr std::uint64_t kMinReceiptBytes = 512;

constexpr std::string_view kJsonAreaID = "areaId";
constexpr std::string_view kJsonSessionID = "sessionId";
constexpr std::string_view kJsonSubTransactionID = "subTransactionId";

std::string format(std::string_view pattern, std::string_view value) {
    std::string text(pattern);
    if (auto at = text.find("%s"); at != std::string::npos) text.replace(at, 2, value);
    return text;
}

std::string_view kindName(json::kind kind) {
    switch (kind) {
        case json::kind::null: return "null";
        case json::kind::bool_: return "a boolean";
        case json::kind::int64:
        case json::kind::uint64:
        case json::kind::double_: return "a number";
        case json::kind::string: return "a string";
        case json::kind::array: return "an array";
        case json::kind::object: return "an object";
    }
    return "a value";
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

// The record's key that a JSON key stands for: an exact match first, then
// one that differs only in letter case; empty when it names none.
std::string_view recordKey(std::string_view key) {
    constexpr std::array<std::string_view, 3> keys = {kJsonAreaID, kJsonSessionID, kJsonSubTransactionID};
    for (auto candidate : keys)
        if (key == candidate) return candidate;
    for (auto candidate : keys)
        if (equalsIgnoringCase(key, candidate)) return candidate;
    return {};
}

common::Result<std::int32_t> decodeInt32(std::string_view key, const json::value& value) {
    const std::string range = "json: \"" + std::string(key) + "\" must be a whole number from " +
                              std::to_string(std::numeric_limits<std::int32_t>::min()) + " to " +
                              std::to_string(std::numeric_limits<std::int32_t>::max());
    switch (value.kind()) {
        case json::kind::int64: {
            const std::int64_t n = value.get_int64();
            if (n < std::numeric_limits<std::int32_t>::min() || n > std::numeric_limits<std::int32_t>::max())
                return common::fail(range);
            return static_cast<std::int32_t>(n);
        }
        // The parser keeps only integers without fraction or exponent as
        // int64/uint64; everything else, and what exceeds int64, is a double.
        case json::kind::uint64:
        case json::kind::double_:
            return common::fail(range);
        default:
            return common::fail("json: \"" + std::string(key) + "\" must be a number, not " +
                                std::string(kindName(value.kind())));
    }
}
}  // namespace

common::Result<subTransaction> decodeSubTransaction(std::string_view text) {
    json::parse_options strict;  // no comments, no trailing commas, valid UTF-8
    boost::system::error_code ec;
    json::value value = json::parse(text, ec, {}, strict);
    if (ec) return common::fail("json: " + ec.message());

    subTransaction record;
    if (value.is_null()) return record;
    if (!value.is_object())
        return common::fail("json: the record must be an object, not " + std::string(kindName(value.kind())));
    for (const auto& member : value.get_object()) {
        const std::string_view field = recordKey(member.key());
        if (field.empty() || member.value().is_null()) continue;
        if (field == kJsonAreaID) {
            if (!member.value().is_string())
                return common::fail("json: \"" + std::string(member.key()) + "\" must be a string, not " +
                                    std::string(kindName(member.value().kind())));
            record.AreaID = std::string(member.value().get_string());
            continue;
        }
        auto number = decodeInt32(member.key(), member.value());
        if (!number) return std::unexpected(number.error());
        (field == kJsonSessionID ? record.SessionID : record.SubTransactionID) = *number;
    }
    return record;
}

// Logged before the test and without the lock, so a refused host still shows.
common::Failure Server::SetReceiptsHost(const std::string& host) {
    log_->Log(format(kSettingHost, host));
    if (host.empty()) return common::Error{std::string(kInvalidHost)};
    std::lock_guard guard(lock_);
    receiptsHost_ = host;
    return std::nullopt;
}

std::string Server::ReceiptsHost() {
    std::lock_guard guard(lock_);
    return receiptsHost_;
}

namespace {
// Sends the receipt request and streams its body into the file; the count
// of body bytes written. The URL is built from its parts, so a host that is
// not a bare host[:port] is refused here and nothing is sent.
common::Result<std::uint64_t> fetchReceipt(platform::TempFile& file, const std::string& host,
                                           const std::string& areaID, std::int32_t sessionID,
                                           std::int32_t subTransactionID) {
    auto url = http::BuildUrl(kReceiptScheme, host, kReceiptPath,
                              {{std::string(kAreaKey), areaID},
                               {std::string(kSessionKey), std::to_string(sessionID)},
                               {std::string(kSubTransactionKey), std::to_string(subTransactionID)}});
    if (!url) return std::unexpected(url.error());
    std::uint64_t copied = 0;
    http::FunctionSink sink([&](std::string_view chunk) {
        copied += chunk.size();
        return file.write(chunk);
    });
    auto response = http::Get(*url, sink);
    if (!response) return std::unexpected(response.error());
    return copied;
}

common::Result<std::string> readWholeFile(const std::string& path) {
    auto file = platform::InputFile::open(path);
    if (!file) return std::unexpected(file.error());
    std::string text;
    std::array<char, 4096> buffer{};
    for (;;) {
        const std::ptrdiff_t n = file->read(buffer.data(), buffer.size());
        if (n < 0) return common::fail("read " + path + ": the file could not be read");
        if (n == 0) return text;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
}
}  // namespace

common::Result<std::string> Server::downloadReceipt(const std::string& areaID, std::int32_t sessionID,
                                                    std::int32_t subTransactionID) {
    if (ReceiptsHost().empty()) return common::fail(std::string(kNoReceiptsHost));
    auto file = platform::TempFile::create(kReceiptFilePrefix);
    if (!file) return std::unexpected(file.error());

    // The host is read again: the job uses the one current when it sends.
    auto copied = fetchReceipt(*file, ReceiptsHost(), areaID, sessionID, subTransactionID);
    auto closed = file->close();
    if (!copied) return std::unexpected(copied.error());
    if (closed) return std::unexpected(*closed);
    if (*copied >= kMinReceiptBytes) return file->path();

    auto message = readWholeFile(file->path());
    if (!message) return std::unexpected(message.error());
    return common::fail(std::move(*message));
}

}  // namespace qel::server
