/*
 * Implements an HTTP/1.1 test server on loopback. One thread runs the io_context that accepts
 * connections, and each accepted socket gets a worker thread that parses requests with Beast,
 * records them under the shared mutex, calls the handler and writes the reply head by hand, so
 * tests control the reason, the headers, chunking and the length. A raw reply or a non-keep-alive
 * request ends its connection. Shutdown must run in order: mark stopping, close the acceptor on
 * its own thread, join that thread, then shut down every connection and join the workers.
 */
#include "fake_http.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <cstdio>
#include <exception>
#include <stdexcept>

#include "platform/socket.hpp"

namespace qel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

void splitTarget(FakeRequest& request) {
    std::string_view target = request.target;
    if (!target.starts_with('/')) {
        auto absolute = boost::urls::parse_uri(target);
        if (absolute) {
            request.path = std::string(absolute->encoded_path());
            request.query = std::string(absolute->encoded_query());
            return;
        }
    }
    const auto mark = target.find('?');
    request.path = std::string(target.substr(0, mark));
    // Without a '?' the query stays empty, and the text stays percent-encoded.
    if (mark != std::string_view::npos) request.query = std::string(target.substr(mark + 1));
}

bool hasField(const FakeReply& reply, std::string_view name) {
    for (const auto& [key, value] : reply.headers)
        if (beast::iequals(key, name)) return true;
    return false;
}

// 1xx, 204 and 304 replies never carry a body or a length header.
bool mayHaveBody(int status) { return status >= 200 && status != 204 && status != 304; }

std::string chunk(std::string_view data) {
    char size[32];
    std::snprintf(size, sizeof size, "%zx\r\n", data.size());
    // The size is in hex, so 10 bytes become "a\r\n", then the data, then "\r\n".
    return size + std::string(data) + "\r\n";
}

// Writes the reply; false when the connection is gone.
bool writeReply(tcp::socket& socket, const FakeReply& reply, bool isHead, bool keepAlive) {
    beast::error_code ec;
    auto send = [&](std::string_view bytes) {
        asio::write(socket, asio::buffer(bytes.data(), bytes.size()), ec);
        return !ec;
    };
    const bool streamed = static_cast<bool>(reply.stream);
    // An empty reason takes Beast's standard phrase for the status.
    const std::string reason = reply.reason.empty()
                                   ? std::string(bhttp::obsolete_reason(static_cast<bhttp::status>(reply.status)))
                                   : reply.reason;
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    if (mayHaveBody(reply.status)) {
        // A length header set by the test wins even if it disagrees with the body. Streamed
        // replies announce streamLength.
        if (reply.chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else if (!hasField(reply, "Content-Length"))
            head += "Content-Length: " + std::to_string(streamed ? reply.streamLength : reply.body.size()) + "\r\n";
    }
    // The connection is closed only when the request did not ask to keep it alive.
    if (!keepAlive) head += "Connection: close\r\n";
    head += "\r\n";
    if (!send(head)) return false;
    // HEAD still gets the full head with its length, but no body.
    if (isHead || !mayHaveBody(reply.status)) return true;

    auto sendPiece = [&](std::string_view piece) { return send(reply.chunked ? chunk(piece) : std::string(piece)); };
    if (streamed) {
        for (std::uint64_t offset = 0; offset < reply.streamLength;) {
            std::string piece = reply.stream(offset);
            // An empty piece would loop forever, so it cuts the reply short instead. Pieces past
            // the length are trimmed: with length 10 and 4-byte pieces, offsets 0, 4 and 8 are
            // sent, and the last piece is cut to 2 bytes.
            if (piece.empty()) return false;
            if (piece.size() > reply.streamLength - offset) piece.resize(reply.streamLength - offset);
            if (!sendPiece(piece)) return false;
            offset += piece.size();
        }
    } else if (!reply.body.empty() && !sendPiece(reply.body)) {
        return false;
    }
    // Chunked bodies end with the zero-size chunk.
    return !reply.chunked || send("0\r\n\r\n");
}

}  // namespace

std::string FakeRequest::header(const std::string& name) const {
    std::string value;
    for (const auto& [key, v] : headers)
        if (beast::iequals(key, name)) value = v;
    return value;
}

bool FakeRequest::hasHeader(const std::string& name) const {
    for (const auto& [key, v] : headers)
        if (beast::iequals(key, name)) return true;
    return false;
}

FakeReply FakeReply::Text(int status, std::string body) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Content-Type", "text/plain; charset=utf-8"}};
    reply.body = std::move(body);
    return reply;
}

FakeReply FakeReply::Redirect(int status, std::string location) {
    FakeReply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

FakeReply FakeReply::Raw(std::string bytes) {
    FakeReply reply;
    reply.raw = std::move(bytes);
    return reply;
}

struct FakeHttpServer::Impl {
    explicit Impl(Handler h) : handler(std::move(h)) {}

    Handler handler;
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::thread acceptThread;

    // Guards requests, connections, workers and stopping, which the accept thread, the workers and
    // the test's thread all touch.
    mutable std::mutex mutex;
    std::vector<FakeRequest> requests;
    std::vector<std::shared_ptr<tcp::socket>> connections;
    std::vector<std::thread> workers;
    bool stopping = false;

    void acceptNext() {
        auto socket = std::make_shared<tcp::socket>(io);
        acceptor.async_accept(*socket, [this, socket](beast::error_code ec) {
            // Closing the acceptor cancels this accept with an error. No new accept is queued, so
            // io.run returns.
            if (ec) return;  // closed
            std::lock_guard lock(mutex);
            // Once stopping is set, a late connection is dropped and the accept chain ends.
            if (stopping) return;
            connections.push_back(socket);
            // The lambda holds the shared_ptr, so the socket lives as long as its worker.
            workers.emplace_back([this, socket] { serve(*socket); });
            acceptNext();
        });
    }

    void serve(tcp::socket& socket) {
        try {
            // The buffer outlives each parser, so bytes of a pipelined next request read early are
            // kept. A new parser is needed for each message.
            beast::flat_buffer buffer;
            for (;;) {
                bhttp::request_parser<bhttp::string_body> parser;
                parser.body_limit(boost::none);
                beast::error_code ec;
                bhttp::read(socket, buffer, parser, ec);
                if (ec) break;
                const auto& message = parser.get();
                FakeRequest request;
                request.method = std::string(message.method_string());
                request.target = std::string(message.target());
                for (const auto& field : message)
                    request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
                request.body = message.body();
                splitTarget(request);
                {
                    std::lock_guard lock(mutex);
                    // Recorded before the handler runs, so Count and Requests include requests
                    // whose handler throws.
                    requests.push_back(request);
                }
                FakeReply reply;
                try {
                    reply = handler(request);
                } catch (const std::exception& e) {
                    // A throwing handler becomes a 500 with the exception text as the body.
                    reply = FakeReply::Text(500, e.what());
                }
                if (reply.raw) {
                    asio::write(socket, asio::buffer(*reply.raw), ec);
                    // A raw reply ends the connection after its bytes.
                    break;
                }
                const bool keepAlive = message.keep_alive();
                if (!writeReply(socket, reply, message.method() == bhttp::verb::head, keepAlive) || !keepAlive) break;
            }
        } catch (const std::exception&) {
            // A broken connection ends only itself.
        }
        beast::error_code ignored;
        // Shutting down the send side tells the client that no more replies follow.
        socket.shutdown(tcp::socket::shutdown_send, ignored);
    }
};

FakeHttpServer::FakeHttpServer(Handler handler, std::uint16_t port) : impl_(std::make_unique<Impl>(std::move(handler))) {
    auto& acceptor = impl_->acceptor;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor.open(endpoint.protocol());
    // Address reuse is turned on only where the platform marks it as allowed.
    if (platform::kReuseAddressIsSafe) acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
    // Reads back the bound port, which resolves a request for port 0.
    port_ = acceptor.local_endpoint().port();
    impl_->acceptNext();
    // io.run returns only when the accept chain ends, which happens when the acceptor closes.
    impl_->acceptThread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    // The acceptor is closed on the io thread, so the close never races the accept handler that
    // re-arms it.
    asio::post(impl_->io, [impl = impl_.get()] {
        beast::error_code ignored;
        impl->acceptor.close(ignored);
    });
    impl_->acceptThread.join();
    // Wake connections still waiting for a request, then wait for them.
    for (auto& socket : impl_->connections) {
        beast::error_code ignored;
        // Shutting down both directions wakes workers blocked in a read, so the joins below
        // finish.
        socket->shutdown(tcp::socket::shutdown_both, ignored);
    }
    for (auto& worker : impl_->workers) worker.join();
}

std::string FakeHttpServer::Url(const std::string& pathAndQuery) const {
    return "http://" + HostPort() + pathAndQuery;
}

std::string FakeHttpServer::HostPort() const { return "127.0.0.1:" + std::to_string(port_); }

int FakeHttpServer::Count(const std::string& path) const {
    std::lock_guard lock(impl_->mutex);
    int count = 0;
    for (const auto& request : impl_->requests)
        if (request.path == path) ++count;
    return count;
}

std::vector<FakeRequest> FakeHttpServer::Requests() const {
    std::lock_guard lock(impl_->mutex);
    // Returns a copy, so the caller reads it without holding the lock while workers keep
    // appending.
    return impl_->requests;
}

}  // namespace qel::testing
