/*
 * Runs a blocking HTTP/1.1 server on Boost.Beast with one thread per connection. Listen opens the
 * acceptor, dual-stack when it can. ServeInBackground starts a detached accept thread that holds
 * the Impl through a shared_ptr, and each accepted socket gets its own detached thread running
 * serveConnection. That thread loops serveOne over one flat_buffer, so bytes read past one request
 * stay for the next. Each serveOne reads the header, resolves the target, reads a body of at most
 * kMaxFormBody, then either redirects a non-canonical path or calls the handler, and finally
 * writes the reply.
 */
#include "http/server.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <chrono>
#include <thread>

#include "http/date.hpp"
#include "http/path.hpp"
#include "platform/socket.hpp"

namespace qel::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {
// Large enough for any browser's headers, small enough to bound memory.
constexpr std::uint32_t kHeaderLimit = 64 * 1024;
constexpr std::size_t kReadRoom = 16 * 1024;

struct Target {
    std::string path;   // decoded
    std::string query;  // still encoded
};

std::optional<Target> parseTarget(std::string_view target) {
    if (target == "*") return Target{"*", {}};
    auto origin = boost::urls::parse_origin_form(target);
    if (origin) return Target{origin->path(), std::string(origin->encoded_query())};
    auto absolute = boost::urls::parse_absolute_uri(target);
    if (absolute) return Target{absolute->path(), std::string(absolute->encoded_query())};
    return std::nullopt;
}

// Only the path and query are kept, so the Location is relative to the same host.
std::string redirectLocation(const std::string& path, const std::string& query) {
    boost::urls::url location;
    location.set_path(path);
    if (!query.empty()) location.set_encoded_query(query);
    return std::string(location.buffer());
}

// Quotes are escaped as well, because the text lands inside an href attribute.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '&': out += "&amp;"; break;
            case '"': out += "&#34;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

void writeBadRequest(tcp::socket& socket) {
    // Content-Length 15 is the length of "400 Bad Request"; changing the text means changing the
    // number.
    static constexpr std::string_view kReply =
        "HTTP/1.1 400 Bad Request\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Connection: close\r\nContent-Length: 15\r\n\r\n400 Bad Request";
    beast::error_code ignored;
    asio::write(socket, asio::buffer(kReply), ignored);
}

// Closing a socket with unread input makes the peer see a reset, which can
// destroy the reply it has not read yet. So: stop sending, then discard what
// still arrives for a short while before closing.
void lingeringClose(tcp::socket& socket) {
    constexpr auto kLinger = std::chrono::milliseconds(500);
    beast::error_code ec;
    socket.shutdown(tcp::socket::shutdown_send, ec);
    // Non-blocking reads let the loop watch the deadline instead of waiting on a silent peer.
    // would_block means nothing has arrived yet, so the loop sleeps 10 ms and tries again until
    // 500 ms have passed.
    socket.non_blocking(true, ec);
    const auto deadline = std::chrono::steady_clock::now() + kLinger;
    char sink[16384];
    // Any other error, end of input included, ends the draining early.
    while (!ec && std::chrono::steady_clock::now() < deadline) {
        socket.read_some(asio::buffer(sink), ec);
        if (ec == asio::error::would_block) {
            ec = {};
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    socket.close(ec);
}

// These mean the peer closed or vanished mid-exchange, so there is no one to send a 400 to.
bool isConnectionGone(const beast::error_code& ec) {
    return ec == bhttp::error::end_of_stream || ec == bhttp::error::partial_message ||
           ec == asio::error::eof || ec == asio::error::connection_reset ||
           ec == asio::error::connection_aborted || ec == asio::error::broken_pipe;
}
}  // namespace

FormFields Request::Form() const {
    // A body refused as too large, a method without a form, or another content type each give no
    // fields.
    if (bodyTooLarge || !MethodHasForm(method) || !IsFormContentType(contentType)) return {};
    return ParseFormBody(body);
}

// Replaces the first header of that name in any letter case and keeps its place; otherwise the
// header is appended.
void Response::SetHeader(const std::string& name, std::string value) {
    for (auto& [key, old] : headers) {
        if (beast::iequals(key, name)) {
            old = std::move(value);
            return;
        }
    }
    headers.emplace_back(name, std::move(value));
}

struct Server::Impl {
    explicit Impl(Handler h) : handler(std::move(h)) {}

    Handler handler;
    asio::io_context io;
    tcp::acceptor acceptor{io};

    void acceptLoop();
    void serveConnection(tcp::socket socket);
    // False when the connection must close after this exchange.
    bool serveOne(tcp::socket& socket, beast::flat_buffer& buffer);
};

Server::Server(Handler handler) : impl_(std::make_shared<Impl>(std::move(handler))) {}

Server::~Server() = default;

// Returns 0 when the acceptor is not open; after Listen(0), it returns the port the system chose.
std::uint16_t Server::Port() const {
    beast::error_code ec;
    auto endpoint = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : endpoint.port();
}

common::Failure Server::Listen(std::int64_t port) {
    const std::string address = ":" + std::to_string(port);
    // The range is checked before the 16-bit cast below, so 70000 is refused instead of wrapping.
    if (port < 0 || port > 65535) return common::Error{"listen tcp: address " + std::to_string(port) + ": invalid port"};
    auto open = [&](const tcp& protocol) -> beast::error_code {
        beast::error_code ec;
        auto& acceptor = impl_->acceptor;
        if (acceptor.is_open()) acceptor.close(ec);
        acceptor.open(protocol, ec);
        if (ec) return ec;
        // With v6_only cleared, the IPv6 socket also accepts IPv4 clients.
        if (protocol == tcp::v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
        if (platform::kReuseAddressIsSafe) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
        acceptor.bind(tcp::endpoint(protocol, static_cast<std::uint16_t>(port)), ec);
        if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
        return ec;
    };
    // Dual-stack first: one socket for every IPv6 and IPv4 address.
    beast::error_code ec = open(tcp::v6());
    // Only other errors, such as missing IPv6 support, fall back to IPv4; a busy port or denied
    // access is reported as it is.
    if (ec && ec != asio::error::address_in_use && ec != asio::error::access_denied) ec = open(tcp::v4());
    if (ec) {
        beast::error_code ignored;
        impl_->acceptor.close(ignored);
        return common::Error{"listen tcp " + address + ": " + ec.message()};
    }
    return std::nullopt;
}

void Server::ServeInBackground() {
    // The thread keeps its own copy of impl_, so the Impl outlives the Server while the loop runs.
    std::thread([impl = impl_] { impl->acceptLoop(); }).detach();
}

void Server::Impl::acceptLoop() {
    for (;;) {
        beast::error_code ec;
        tcp::socket socket(io);
        acceptor.accept(socket, ec);
        if (ec) {
            // The loop ends only once the acceptor is closed.
            if (!acceptor.is_open()) return;
            // Out of descriptors or a connection reset before accept: wait a little and go on.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        try {
            std::thread([this, s = std::move(socket)]() mutable { serveConnection(std::move(s)); }).detach();
        } catch (const std::system_error&) {
            // No thread to spare: the connection is dropped, the server lives on.
        }
    }
}

void Server::Impl::serveConnection(tcp::socket socket) {
    try {
        beast::flat_buffer buffer;
        // Socket reads are bounded by the free capacity; room for large
        // bodies to arrive in large reads.
        buffer.reserve(kReadRoom);
        while (serveOne(socket, buffer)) {
        }
    } catch (const std::exception&) {
        // A connection's failure never reaches the other connections.
    }
    lingeringClose(socket);
}

bool Server::Impl::serveOne(tcp::socket& socket, beast::flat_buffer& buffer) {
    beast::error_code ec;
    bhttp::request_parser<bhttp::empty_body> head;
    head.header_limit(kHeaderLimit);
    // There is no limit here because a body that will be read goes through a second parser, which
    // has its own limit of kMaxFormBody.
    head.body_limit(boost::none);
    bhttp::read_header(socket, buffer, head, ec);
    if (ec) {
        if (!isConnectionGone(ec)) writeBadRequest(socket);
        return false;
    }

    const auto& header = head.get();
    Request request;
    request.method = std::string(header.method_string());
    request.contentType = std::string(header[bhttp::field::content_type]);
    const bool isHead = header.method() == bhttp::verb::head;
    // Follows the version and the Connection header: HTTP/1.1 keeps the connection unless told to
    // close, and 1.0 keeps it only when asked.
    bool keepAlive = header.keep_alive();

    auto target = parseTarget(header.target());
    if (!target) {
        writeBadRequest(socket);
        return false;
    }

    // Done right after the header means there is no body, for example no Content-Length or a
    // length of 0.
    if (!head.is_done()) {
        const auto length = head.content_length();
        if (length && *length > kMaxFormBody) {
            // Not read at all: reply, then close instead of draining it.
            request.bodyTooLarge = true;
            keepAlive = false;
        } else {
            // 100 Continue is sent only for a body that will be read, so a client whose body is
            // refused is never invited to send it.
            if (beast::iequals(header[bhttp::field::expect], "100-continue")) {
                bhttp::response<bhttp::empty_body> proceed{bhttp::status::continue_, header.version()};
                bhttp::write(socket, proceed, ec);
                if (ec) return false;
            }
            // Moving the parser carries over the parsed header and its state, so reading resumes
            // at the body.
            bhttp::request_parser<bhttp::string_body> full(std::move(head));
            full.body_limit(kMaxFormBody);
            bhttp::read(socket, buffer, full, ec);
            // A chunked body has no Content-Length to check up front, so it can hit the limit in
            // the middle of the read.
            if (ec == bhttp::error::body_limit) {
                request.bodyTooLarge = true;
                keepAlive = false;
            } else if (ec) {
                if (!isConnectionGone(ec)) writeBadRequest(socket);
                return false;
            } else {
                request.body = std::move(full.get().body());
            }
        }
    }

    Response response;
    // "*" is never cleaned or redirected, while "/a//b/../c?x=1" gets a 301 to "/a/c?x=1".
    const std::string canonical = target->path == "*" ? "*" : CleanPath(target->path);
    if (canonical != target->path && target->path != "*") {
        const std::string location = redirectLocation(canonical, target->query);
        response.status = 301;
        response.contentType = "text/html; charset=utf-8";
        response.SetHeader("Location", location);
        response.body = "<a href=\"" + htmlEscape(location) + "\">Moved Permanently</a>.\n\n";
    } else {
        // The path is set only here, so the handler sees only canonical paths.
        request.path = target->path;
        handler(request, response);
    }

    bhttp::response<bhttp::string_body> reply{static_cast<bhttp::status>(response.status), header.version()};
    // Set before the handler's headers, so the handler can replace Date or Content-Type through
    // SetHeader.
    reply.set(bhttp::field::date, FormatHttpDate(std::chrono::system_clock::now()));
    reply.set(bhttp::field::content_type, response.contentType);
    for (const auto& [name, value] : response.headers) reply.set(name, value);
    reply.body() = std::move(response.body);
    reply.keep_alive(keepAlive);
    // Sets Content-Length from the body; a HEAD reply keeps that length, while write_header below
    // sends no body.
    reply.prepare_payload();

    // A failed write or an exchange that must close ends the loop in serveConnection.
    bhttp::response_serializer<bhttp::string_body> serializer{reply};
    if (isHead)
        bhttp::write_header(socket, serializer, ec);
    else
        bhttp::write(socket, serializer, ec);
    // A reply the caller no longer reads is simply dropped.
    return !ec && keepAlive;
}

}  // namespace qel::http
