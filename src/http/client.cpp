/*
 * A small blocking HTTP/1.1 client over plain TCP, built on Boost.Beast. Each request opens one
 * connection, through http_proxy unless no_proxy or a loopback host excludes it. It sends GET or
 * HEAD, skips informational replies and follows Location headers up to maxRedirects. Only name
 * lookup and connect are timed. A GET body goes to a BodySink in chunks, gunzipped when the server
 * sent gzip, and only after the sink's WantBody accepted the head; ClientResponse records status,
 * headers, delivered bytes and whether the body arrived whole. perform turns exceptions into
 * errors, and BuildUrl assembles escaped URLs.
 */
#include "http/client.hpp"

#include <zlib.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/encode.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>
#include <boost/url/url.hpp>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace qel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
namespace urls = boost::urls;
using tcp = asio::ip::tcp;

namespace {

// Response headers can be long (cookies, policies); bounded all the same.
constexpr std::uint32_t kResponseHeaderLimit = 1024 * 1024;
constexpr std::uint16_t kDefaultPort = 80;

constexpr std::string_view kHttpsUnsupported = "https is not supported: plain http only";
constexpr std::string_view kNoHost = "no host in URL";
constexpr std::string_view kConnectTimeout = "i/o timeout";
constexpr std::string_view kNoResponse = "connection closed before a response arrived";
constexpr std::string_view kBodyCutShort = "unexpected EOF: connection closed before the whole body arrived";
constexpr std::string_view kGzipTruncated = "gzip: unexpected EOF";

std::string lowerCase(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Strips only spaces and tabs, the blanks allowed around header values and list entries.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isRedirect(int status) {
    // 300, 304 and 305 are not followed; such replies come back as the final response.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A URL the client can connect to.
struct Endpoint {
    urls::url url;
    std::string host;        // for the resolver: no brackets, escapes decoded
    std::string port;        // service for the resolver
    std::string hostHeader;  // as written in the URL: "name:8080", "[::1]"
};

common::Result<Endpoint> parseEndpoint(std::string_view text) {
    auto parsed = urls::parse_uri(text);
    if (!parsed) return common::fail("invalid URL: " + parsed.error().message());
    Endpoint endpoint{urls::url(*parsed), {}, {}, {}};
    const auto& url = endpoint.url;
    if (url.scheme_id() == urls::scheme::https) return common::fail(std::string(kHttpsUnsupported));
    if (url.scheme_id() != urls::scheme::http)
        return common::fail("unsupported protocol scheme \"" + std::string(url.scheme()) + "\"");
    if (!url.has_authority() || url.encoded_host().empty()) return common::fail(std::string(kNoHost));
    endpoint.host = url.host_address();
    endpoint.port = url.has_port() && !url.port().empty() ? std::string(url.port()) : std::to_string(kDefaultPort);
    endpoint.hostHeader = std::string(url.encoded_host_and_port());
    return endpoint;
}

// The proxy for this target, or nothing for a direct connection.
common::Result<std::optional<Endpoint>> proxyFor(const Endpoint& target, const ProxySettings& settings) {
    // The decoded host is checked, so "[::1]" is compared as "::1" against loopback and no_proxy.
    if (settings.httpProxy.empty() || !ShouldUseProxy(target.host, settings.noProxy)) return std::nullopt;
    std::string text = settings.httpProxy;
    if (text.find("://") == std::string::npos) text = "http://" + text;
    auto proxy = parseEndpoint(text);
    if (!proxy) return common::fail("proxyconnect tcp: invalid proxy \"" + settings.httpProxy + "\": " + proxy.error().message);
    return std::optional<Endpoint>(std::move(*proxy));
}

// Resolves and connects within the limit; the only timed step.
beast::error_code connectWithin(asio::io_context& io, tcp::socket& socket, const Endpoint& to,
                                std::chrono::milliseconds limit) {
    tcp::resolver resolver(io);
    asio::steady_timer timer(io);
    beast::error_code result;
    bool finished = false;
    bool timedOut = false;
    // Cancelling the timer makes its handler run with an error and return, so io.run() has no work
    // left.
    auto finish = [&](beast::error_code ec) {
        finished = true;
        result = ec;
        timer.cancel();
    };
    timer.expires_after(limit);
    // Acts only on a real expiry while resolve or connect is still pending. Cancelling the
    // resolver and closing the socket make that operation end with an error, so io.run() returns.
    timer.async_wait([&](beast::error_code ec) {
        if (ec || finished) return;
        timedOut = true;
        resolver.cancel();
        beast::error_code ignored;
        socket.close(ignored);
    });
    resolver.async_resolve(to.host, to.port, [&](beast::error_code ec, tcp::resolver::results_type results) {
        // If the timer fired just before this handler, the connect is not started, and finish
        // records whatever the resolver reported.
        if (ec || timedOut) return finish(ec);
        asio::async_connect(socket, results, [&](beast::error_code connectError, const tcp::endpoint&) {
            finish(connectError);
        });
    });
    // Blocks until the timer and the resolve/connect chain are both done, which keeps the locals
    // captured by reference alive for every handler.
    io.run();
    // A timeout wins over the error the cancelled operation reported.
    if (timedOut) return asio::error::timed_out;
    return result;
}

std::string describeReadError(const beast::error_code& ec, bool inBody) {
    // The connection ended: before the head this means no response, and during the body it means
    // the body was cut short.
    if (ec == bhttp::error::partial_message || ec == bhttp::error::end_of_stream || ec == asio::error::eof)
        return std::string(inBody ? kBodyCutShort : kNoResponse);
    // Any Beast HTTP parse error shares this category; it is reported as a malformed response.
    if (ec.category() == bhttp::make_error_code(bhttp::error::bad_version).category())
        return "malformed HTTP response: " + ec.message();
    return "read tcp: " + ec.message();
}

// Streaming gzip decoder (one or more members, as gzip writes them).
class GzipDecoder {
public:
    GzipDecoder() : out_(kBodyChunk) {
        std::memset(&stream_, 0, sizeof stream_);
        // 16 + MAX_WBITS makes zlib expect a gzip header and trailer. If init fails, Feed reports
        // zlib's memory-error text.
        ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    }
    ~GzipDecoder() {
        if (ready_) inflateEnd(&stream_);
    }
    GzipDecoder(const GzipDecoder&) = delete;
    GzipDecoder& operator=(const GzipDecoder&) = delete;

    // Decodes input and hands the output on; write returns false to stop.
    // The zlib error text, or nothing.
    std::optional<std::string> Feed(std::string_view input, const std::function<bool(std::string_view)>& write) {
        if (!ready_) return std::string("gzip: ") + zError(Z_MEM_ERROR);
        if (input.empty()) return std::nullopt;
        sawInput_ = true;
        // zlib's input pointer is not const, but inflate only reads the input.
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
        stream_.avail_in = static_cast<uInt>(input.size());
        bool outputPending = false;
        for (;;) {
            // Input left after a member ended starts another member, so the stream is reset for
            // it.
            if (ended_ && stream_.avail_in > 0) {
                inflateReset(&stream_);  // another member follows
                ended_ = false;
            }
            // Stops once the input is used up and the last call did not fill the output buffer. A
            // full buffer may hide more output, so one more call runs even with no input left.
            if (stream_.avail_in == 0 && !outputPending) return std::nullopt;
            stream_.next_out = reinterpret_cast<Bytef*>(out_.data());
            stream_.avail_out = static_cast<uInt>(out_.size());
            const int rc = inflate(&stream_, Z_NO_FLUSH);
            const std::size_t produced = out_.size() - stream_.avail_out;
            // A sink that refuses output stops decoding quietly; the caller picks up the sink's
            // own error.
            if (produced > 0 && !write(std::string_view(out_.data(), produced))) return std::nullopt;
            outputPending = stream_.avail_out == 0;
            if (rc == Z_STREAM_END) {
                ended_ = true;
                outputPending = false;
            } else if (rc == Z_BUF_ERROR) {
                // Z_BUF_ERROR with no output means zlib needs more input. With output produced,
                // the loop goes on.
                if (produced == 0) return std::nullopt;  // needs more input
            } else if (rc != Z_OK) {
                return std::string("gzip: ") + (stream_.msg ? stream_.msg : zError(rc));
            }
        }
    }

    // An error when the body ended inside a member.
    std::optional<std::string> Finish() const {
        // Input was seen but the last member never ended, e.g. a body cut off mid-stream. An empty
        // body is not an error.
        if (sawInput_ && !ended_) return std::string(kGzipTruncated);
        return std::nullopt;
    }

private:
    z_stream stream_;
    std::vector<char> out_;
    bool ready_ = false;
    bool ended_ = false;
    bool sawInput_ = false;
};

struct Exchange {
    ClientResponse response;
    std::optional<std::string> next;  // a redirect to follow
};

class Request {
public:
    Request(const ClientOptions& options, bhttp::verb method, BodySink* sink)
        : options_(options), method_(method), sink_(sink) {}

    common::Result<ClientResponse> run(std::string_view url);

private:
    std::string op() const { return method_ == bhttp::verb::head ? "Head" : "Get"; }
    common::Error failure(std::string_view url, std::string_view what) const {
        return common::Error{op() + " \"" + std::string(url) + "\": " + std::string(what)};
    }
    common::Result<Exchange> exchange(const std::string& url);
    common::Result<std::string> redirectTarget(const Endpoint& from, const std::string& location) const;

    // A reference, so a Request must not outlive its options; perform uses one only within a
    // single expression.
    const ClientOptions& options_;
    bhttp::verb method_;
    BodySink* sink_;
};

common::Result<ClientResponse> Request::run(std::string_view first) {
    std::string url(first);
    // With maxRedirects 3, three redirects are followed and the fourth redirect reply ends in the
    // "stopped after 3 redirects" error. With 0, the first redirect does.
    for (int redirects = 0;; ++redirects) {
        auto result = exchange(url);
        if (!result) return std::unexpected(result.error());
        if (!result->next) return std::move(result->response);
        if (redirects >= options_.maxRedirects)
            return std::unexpected(failure(url, "stopped after " + std::to_string(options_.maxRedirects) + " redirects"));
        url = std::move(*result->next);
    }
}

common::Result<std::string> Request::redirectTarget(const Endpoint& from, const std::string& location) const {
    auto reference = urls::parse_uri_reference(location);
    if (!reference) return common::fail("failed to parse Location header \"" + location + "\": " + reference.error().message());
    urls::url next;
    auto resolved = urls::resolve(from.url, *reference, next);
    if (!resolved) return common::fail("failed to resolve Location header \"" + location + "\": " + resolved.error().message());
    next.remove_fragment();
    return std::string(next.buffer());
}

common::Result<Exchange> Request::exchange(const std::string& url) {
    auto target = parseEndpoint(url);
    if (!target) return std::unexpected(failure(url, target.error().message));
    auto proxy = proxyFor(*target, options_.proxy);
    if (!proxy) return std::unexpected(failure(url, proxy.error().message));
    // The TCP peer is the proxy when one applies; the Host header still names the target.
    const Endpoint& peer = *proxy ? **proxy : *target;

    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec = connectWithin(io, socket, peer, options_.connectTimeout);
    if (ec) {
        const std::string what = ec == asio::error::timed_out ? std::string(kConnectTimeout) : ec.message();
        const std::string dial = "dial tcp " + peer.hostHeader + ": " + what;
        // A failure to reach a proxy is marked as such, so it is not mistaken for the target being
        // down.
        return std::unexpected(failure(url, *proxy ? "proxyconnect tcp: " + dial : dial));
    }

    // Through a proxy the request names the whole URL.
    urls::url wire = target->url;
    wire.remove_fragment();
    if (wire.encoded_path().empty()) wire.set_path("/");
    const std::string requestTarget = *proxy ? std::string(wire.buffer()) : std::string(wire.encoded_target());

    // 11 is Beast's way of writing HTTP/1.1.
    bhttp::request<bhttp::empty_body> request{method_, requestTarget, 11};
    request.set(bhttp::field::host, target->hostHeader);
    // Only GET asks for gzip; a HEAD has no body to decode.
    if (method_ == bhttp::verb::get) request.set(bhttp::field::accept_encoding, "gzip");
    request.keep_alive(false);  // one connection per request
    bhttp::write(socket, request, ec);
    if (ec) return std::unexpected(failure(url, "write tcp: " + ec.message()));

    // The buffer's maximum size bounds the head to kResponseHeaderLimit while still leaving room
    // for one body chunk.
    beast::flat_buffer buffer(kResponseHeaderLimit + kBodyChunk);
    // Each socket read is bounded by the buffer's free capacity: without room
    // reserved up front the body arrives in 512-byte reads.
    buffer.reserve(kBodyChunk);
    std::optional<bhttp::response_parser<bhttp::buffer_body>> parser;
    for (;;) {
        // A parser reads a single message, so a fresh one is made for each informational reply
        // skipped.
        parser.emplace();
        parser->header_limit(kResponseHeaderLimit);
        parser->body_limit(boost::none);
        // A HEAD reply has no body even when Content-Length is set; skip stops the parser from
        // waiting for one.
        if (method_ == bhttp::verb::head) parser->skip(true);
        bhttp::read_header(socket, buffer, *parser, ec);
        if (ec) return std::unexpected(failure(url, describeReadError(ec, false)));
        const int status = parser->get().result_int();
        if (status >= 200 || status == 101) break;  // informational replies precede the real one
    }

    Exchange result;
    ClientResponse& response = result.response;
    const auto& head = parser->get();
    response.status = head.result_int();
    // statusText is the code, plus the reason when one is kept, e.g. "404 Not Found".
    response.statusText = std::to_string(response.status);
    // The parser fills in a missing reason itself; an unknown code then has
    // none to show.
    const auto reason = head.reason();
    // A reason equal to Beast's own text for the code and starting with '<' is that filler and is
    // dropped, leaving just the number.
    if (!reason.empty() && !(reason == bhttp::obsolete_reason(head.result()) && reason.starts_with('<')))
        response.statusText += " " + std::string(reason);
    // Every header is kept in arrival order, duplicates included; Last and All search this list.
    for (const auto& field : head) response.headers.Add(std::string(field.name_string()), std::string(field.value()));
    response.url = url;

    if (isRedirect(response.status)) {
        auto location = response.headers.Last("Location");
        // A redirect without a Location, or with an empty one, is returned as an ordinary
        // response.
        if (location && !location->empty()) {
            auto next = redirectTarget(*target, *location);
            if (!next) return std::unexpected(failure(url, next.error().message));
            result.next = std::move(*next);
            return result;
        }
    }
    // HEAD replies and bodies the sink declines end here unread, with bodyComplete false.
    if (method_ == bhttp::verb::head || !sink_->WantBody(response)) return result;

    // Matched case-insensitively after trimming. "x-gzip" and "gzip, br" are passed through
    // undecoded.
    const bool gzip = beast::iequals(trim(response.headers.Last("Content-Encoding").value_or("")), "gzip");
    GzipDecoder decoder;
    common::Failure sinkError;
    // Bytes are counted only after the sink accepted them, and after decoding, so bodyBytes is the
    // decoded size.
    auto deliver = [&](std::string_view piece) {
        sinkError = sink_->Write(piece);
        if (sinkError) return false;
        response.bodyBytes += piece.size();
        return true;
    };
    std::vector<char> chunk(kBodyChunk);
    while (!parser->is_done()) {
        auto& body = parser->get().body();
        // The parser writes the next body bytes into chunk. Afterwards body.size holds the room
        // left, so chunk.size() minus it is what arrived.
        body.data = chunk.data();
        body.size = chunk.size();
        bhttp::read(socket, buffer, *parser, ec);
        // need_buffer only means the chunk is full; the loop hands it on and reads again.
        if (ec == bhttp::error::need_buffer) ec = {};
        const std::string_view piece(chunk.data(), chunk.size() - parser->get().body().size);
        if (!piece.empty()) {
            std::optional<std::string> zlibError;
            if (gzip)
                zlibError = decoder.Feed(piece, deliver);
            else
                deliver(piece);
            // The sink's error is returned as the sink gave it, without the request prefix.
            if (sinkError) return std::unexpected(std::move(*sinkError));
            if (zlibError) return std::unexpected(failure(url, *zlibError));
        }
        // Checked after delivery, so the data that arrived before a cut still reaches the sink.
        if (ec) return std::unexpected(failure(url, describeReadError(ec, true)));
    }
    if (gzip) {
        if (auto truncated = decoder.Finish()) return std::unexpected(failure(url, *truncated));
    }
    // Reached only when the parser finished the body and any gzip stream ended cleanly.
    response.bodyComplete = true;
    return result;
}

common::Result<ClientResponse> perform(const ClientOptions& options, bhttp::verb method, std::string_view url,
                                       BodySink* sink) {
    // Turns exceptions from Beast, Asio or Boost.URL into an error naming the method and the URL.
    try {
        return Request(options, method, sink).run(url);
    } catch (const std::exception& e) {
        return common::fail((method == bhttp::verb::head ? "Head \"" : "Get \"") + std::string(url) + "\": " + e.what());
    } catch (...) {
        return common::fail((method == bhttp::verb::head ? "Head \"" : "Get \"") + std::string(url) + "\": unexpected failure");
    }
}

bool isLoopback(std::string_view host) {
    std::string name = lowerCase(host);
    // "[::1]" and "LOCALHOST." both count as loopback once the brackets, the trailing dot and the
    // case are removed.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (!name.empty() && name.back() == '.') name.pop_back();
    if (name == "localhost") return true;
    beast::error_code ec;
    const auto address = asio::ip::make_address(name, ec);
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).is_loopback();
    return address.is_loopback();
}

// A no_proxy entry reduced to the host or domain it names.
std::string noProxyHost(std::string_view entry) {
    // " *.Example.com " gives "example.com", "host:8080" gives "host", and "[::1]:80" gives "::1".
    // With two or more colons, as in "::1", the entry is kept whole.
    std::string host = lowerCase(trim(entry));
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    } else if (std::count(host.begin(), host.end(), ':') == 1) {
        host = host.substr(0, host.find(':'));  // a port is not compared
    }
    // "*." loses only the star here; the loop below then removes the leading dots.
    if (host.starts_with("*.")) host.erase(0, 1);
    while (host.starts_with('.')) host.erase(0, 1);
    if (!host.empty() && host.back() == '.') host.pop_back();
    return host;
}

}  // namespace

void Headers::Add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

std::optional<std::string> Headers::Last(std::string_view name) const {
    // Searches backward, so the last of several same-named headers wins; names compare
    // case-insensitively.
    for (auto it = fields_.rbegin(); it != fields_.rend(); ++it)
        if (beast::iequals(it->first, name)) return it->second;
    return std::nullopt;
}

std::vector<std::string> Headers::All(std::string_view name) const {
    std::vector<std::string> values;
    for (const auto& [key, value] : fields_)
        if (beast::iequals(key, name)) values.push_back(value);
    return values;
}

bool FileSink::WantBody(const ClientResponse& head) {
    // The optional accept_ filter can decline a body before any file is created or truncated.
    if (accept_ && !accept_(head)) return false;
    auto file = platform::SharedFile::createTruncate(path_);
    if (!file) {
        createError_ = file.error();
        return false;
    }
    file_.emplace(std::move(*file));
    return true;
}

common::Failure FileSink::Write(std::string_view chunk) {
    // A Write without an accepted WantBody fails instead of writing.
    if (!file_) return common::Error{"write " + path_ + ": file is not open"};
    if (!file_->write(chunk)) return common::Error{"write " + path_ + ": the data could not be written"};
    return std::nullopt;
}

ProxySettings ReadProxySettings(const std::function<std::optional<std::string>(const char*)>& getenv) {
    auto pick = [&](const char* lower, const char* upper) {
        auto value = getenv(lower);
        // The lowercase name is preferred when it is set and non-empty; an empty one falls back to
        // the uppercase name.
        if (value && !value->empty()) return *value;
        return getenv(upper).value_or("");
    };
    return ProxySettings{pick("http_proxy", "HTTP_PROXY"), pick("no_proxy", "NO_PROXY")};
}

ProxySettings ProxySettingsFromEnvironment() {
    return ReadProxySettings([](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (!value) return std::nullopt;
        return std::string(value);
    });
}

bool ShouldUseProxy(std::string_view host, std::string_view noProxy) {
    if (host.empty() || isLoopback(host)) return false;
    std::string name = noProxyHost(host);
    std::size_t start = 0;
    // "<=" visits the text after the last comma too. An empty noProxy gives one empty entry, which
    // is skipped.
    while (start <= noProxy.size()) {
        const std::size_t comma = std::min(noProxy.find(',', start), noProxy.size());
        const std::string_view entry = noProxy.substr(start, comma - start);
        start = comma + 1;
        if (trim(entry) == "*") return false;
        const std::string excluded = noProxyHost(entry);
        if (excluded.empty()) continue;
        // Suffix matches stop at a dot: "example.com" excludes "a.example.com" but not
        // "badexample.com".
        if (name == excluded || (name.size() > excluded.size() && name.ends_with("." + excluded))) return false;
    }
    return true;
}

// The proxy environment is read once, when the Client is made.
Client::Client() { options_.proxy = ProxySettingsFromEnvironment(); }

common::Result<ClientResponse> Client::Head(std::string_view url) const {
    return perform(options_, bhttp::verb::head, url, nullptr);
}

common::Result<ClientResponse> Client::Get(std::string_view url, BodySink& sink) const {
    return perform(options_, bhttp::verb::get, url, &sink);
}

// Each call builds a new Client, so the proxy environment is read again every time.
common::Result<ClientResponse> Head(std::string_view url) { return Client().Head(url); }

common::Result<ClientResponse> Get(std::string_view url, BodySink& sink) { return Client().Get(url, sink); }

common::Result<std::string> BuildUrl(std::string_view scheme, std::string_view hostPort,
                                     const std::vector<std::string>& segments,
                                     const std::vector<std::pair<std::string, std::string>>& query) {
    const std::string invalidHost = "invalid host \"" + std::string(hostPort) + "\": expected host or host:port";
    auto authority = urls::parse_authority(hostPort);
    if (!authority || authority->has_userinfo() || authority->encoded_host().empty())
        return common::fail(invalidHost);
    // A URL port is digits only. The length test keeps stoul from overflowing, so "65535" passes
    // while "65536" and "999999" fail.
    if (authority->has_port() && !authority->port().empty() &&
        (authority->port().size() > 5 || std::stoul(std::string(authority->port())) > 65535))
        return common::fail(invalidHost);
    try {
        urls::url origin;
        origin.set_scheme(scheme);
        origin.set_encoded_host(authority->encoded_host());
        if (authority->has_port()) origin.set_port(authority->port());
        std::string url(origin.buffer());

        // Built by hand: this Boost.URL writes a lone "/" path as "/./".
        if (segments.empty()) url += '/';
        for (const auto& segment : segments) {
            url += '/';
            // Dot segments are percent-encoded, so they stay literal segments and are not resolved
            // as "." or "..".
            if (segment == "." || segment == "..")
                url += segment == "." ? "%2E" : "%2E%2E";
            else
                url += urls::encode(segment, urls::pchars);
        }
        urls::encoding_opts form;
        // Spaces become "+", and everything but unreserved characters is percent-encoded. "a b&c"
        // gives "a+b%26c", so "&" and "=" inside a key or value cannot split pairs.
        form.space_as_plus = true;
        for (std::size_t i = 0; i < query.size(); ++i) {
            url += i == 0 ? '?' : '&';
            url += urls::encode(query[i].first, urls::unreserved_chars, form);
            url += '=';
            url += urls::encode(query[i].second, urls::unreserved_chars, form);
        }
        return url;
    } catch (const std::exception& e) {
        // Boost.URL setters throw on invalid input, such as a malformed scheme.
        return common::fail("cannot build URL: " + std::string(e.what()));
    }
}

}  // namespace qel::http
