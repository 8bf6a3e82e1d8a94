/*
 * Tests http::Client against FakeHttpServer instances listening on loopback. Most tests build a
 * Client with default options, which use no proxy, then call Get with a BodySink or call Head.
 * They check the ClientResponse fields (status, statusText, headers, bodyBytes, bodyComplete,
 * final url) together with the requests the fake server recorded. Cases cover redirects and their
 * limit, gzip decoding, body framing, streaming into sinks, rejected URLs, the connect timeout,
 * proxy choice and URL building. Errors are checked by substrings of their message, which starts
 * with the method and the quoted URL.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "http/client.hpp"

namespace qel::http {
namespace {

using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;

// Compresses text into one gzip member. Adding 16 to MAX_WBITS makes zlib write a gzip header and
// trailer instead of a zlib wrapper. deflateBound sizes the output so that a single Z_FINISH call
// fits everything, and the string is then cut to total_out.
std::string gzip(std::string_view text) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())), '\0');
    // zlib's next_in is a non-const pointer, hence the const_cast; deflate only reads the input.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// Collects the body and how it arrived.
class Collect : public BodySink {
public:
    // Never fails: it appends each chunk and counts the calls, returning no failure.
    common::Failure Write(std::string_view chunk) override {
        text.append(chunk);
        ++chunks;
        return std::nullopt;
    }
    std::string text;
    int chunks = 0;
};

// No proxy whatever the environment of the test run says.
Client direct() { return Client(ClientOptions{}); }

// Appends headers after the ones the reply already has; duplicate names are kept, which the header
// tests rely on.
FakeReply withHeaders(FakeReply reply, std::vector<std::pair<std::string, std::string>> headers) {
    for (auto& header : headers) reply.headers.push_back(std::move(header));
    return reply;
}

TEST(HttpClient, StatusTextAsSent) {
    struct Case {
        FakeReply reply;
        int status;
        std::string text;
    };
    // The Raw case sends an empty reason phrase, and statusText then holds the code alone with no
    // trailing space. A custom reason phrase is passed through unchanged.
    const std::vector<Case> cases = {
        {FakeReply::Text(200, "x"), 200, "200 OK"},
        {FakeReply::Text(404, "x"), 404, "404 Not Found"},
        {[] { auto r = FakeReply::Text(503, "x"); r.reason = "Back Later Today"; return r; }(), 503, "503 Back Later Today"},
        {FakeReply::Raw("HTTP/1.1 299 \r\nContent-Length: 0\r\n\r\n"), 299, "299"},
    };
    for (const auto& c : cases) {
        // The handler captures c by reference; the server lives only for one iteration, so the
        // reference stays valid while it answers.
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        Collect sink;
        auto response = direct().Get(server.Url("/s"), sink);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_EQ(response->status, c.status);
        EXPECT_EQ(response->statusText, c.text);
    }
}

TEST(HttpClient, GetSendsHostAndAcceptEncodingAndReturnsHeaders) {
    FakeHttpServer server([](const FakeRequest&) {
        // Two Last-Modified headers that differ only in letter case, with another header between
        // them.
        return withHeaders(FakeReply::Text(200, "plain body"), {{"Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT"},
                                                                 {"X-Other", "1"},
                                                                 {"last-modified", "Tue, 02 Jan 2001 00:00:00 GMT"}});
    });
    Collect sink;
    // The target, including its query and percent escape, must reach the server unchanged.
    auto response = direct().Get(server.Url("/a/b?c=d%20e"), sink);
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(sink.text, "plain body");  // asked for gzip, got plain: delivered as it is
    // bodyBytes counts the bytes delivered to the sink: 10 for "plain body".
    EXPECT_EQ(response->bodyBytes, 10u);
    EXPECT_TRUE(response->bodyComplete);
    // Header lookup ignores case; Last returns the later of the two values and All returns both.
    EXPECT_EQ(response->headers.Last("LAST-MODIFIED"), "Tue, 02 Jan 2001 00:00:00 GMT");
    EXPECT_EQ(response->headers.All("Last-Modified").size(), 2u);
    EXPECT_FALSE(response->headers.Has("Missing"));

    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/a/b?c=d%20e");
    EXPECT_EQ(requests[0].header("Host"), server.HostPort());
    EXPECT_EQ(requests[0].header("Accept-Encoding"), "gzip");
}

TEST(HttpClient, HeadReadsNoBodyAndAsksNoEncoding) {
    FakeHttpServer server([](const FakeRequest& r) {
        // The server answers 500 to anything but HEAD, so a 200 proves that Head sent the HEAD
        // method.
        return withHeaders(FakeReply::Text(r.method == "HEAD" ? 200 : 500, std::string(1000, 'x')),
                           {{"Last-Modified", "Mon, 01 Jan 2001 00:00:00 GMT"}});
    });
    auto response = direct().Head(server.Url("/file"));
    ASSERT_TRUE(response) << response.error().message;
    EXPECT_EQ(response->status, 200);
    // Content-Length is reported as sent even though no body is read, so bodyBytes stays 0 and
    // bodyComplete false.
    EXPECT_EQ(response->headers.Last("Content-Length"), "1000");
    EXPECT_EQ(response->bodyBytes, 0u);
    EXPECT_FALSE(response->bodyComplete);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].hasHeader("Accept-Encoding"));
}

TEST(HttpClient, RedirectsResolvedAgainstTheCurrentUrl) {
    struct Case {
        int status;
        std::string location;
        std::string target;  // where the request ends
    };
    std::vector<Case> cases;
    // The case index is read from the query so one server serves every case. cases is captured by
    // reference and filled only after the server exists, because some locations need its origin
    // URL.
    FakeHttpServer server([&](const FakeRequest& r) {
        if (r.path == "/dir/start" && r.query.starts_with("case=")) {
            const auto& c = cases.at(std::stoul(r.query.substr(5)));
            return FakeReply::Redirect(c.status, c.location);
        }
        return FakeReply::Text(200, r.method + " " + r.target);
    });
    const std::string origin = server.Url("");
    // Each location resolves against "/dir/start": "next" becomes "/dir/next", "../up?q=1" becomes
    // "/up?q=1", and a query-only location keeps the path and drops the fragment.
    cases = {
        {301, "next", "/dir/next"},
        {302, "../up?q=1", "/up?q=1"},
        {303, "/abs", "/abs"},
        {307, origin + "/full", "/full"},
        {308, "//" + server.HostPort() + "/net", "/net"},
        {302, "?only=query#frag", "/dir/start?only=query"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        const std::string url = server.Url("/dir/start?case=" + std::to_string(i));
        SCOPED_TRACE(std::to_string(c.status) + " " + c.location);

        Collect sink;
        auto got = direct().Get(url, sink);
        ASSERT_TRUE(got) << got.error().message;
        EXPECT_EQ(got->status, 200);
        EXPECT_EQ(sink.text, "GET " + c.target);
        // got->url is the final URL reached after the redirect, not the one requested.
        EXPECT_EQ(got->url, origin + c.target);

        // A redirected HEAD stays HEAD, whatever the status.
        const auto before = server.Requests().size();
        auto head = direct().Head(url);
        ASSERT_TRUE(head) << head.error().message;
        EXPECT_EQ(head->status, 200);
        auto requests = server.Requests();
        // Two new requests: the redirecting one and its target.
        ASSERT_EQ(requests.size(), before + 2);
        EXPECT_EQ(requests.back().method, "HEAD");
        EXPECT_EQ(requests.back().target, c.target);
    }
}

TEST(HttpClient, TenRedirectsAreFollowedTheEleventhFails) {
    int chainLength = 0;
    FakeHttpServer server([&](const FakeRequest& r) {
        // The hop number is the rest of the path after "/hop/".
        const int hop = std::stoi(r.path.substr(std::strlen("/hop/")));
        if (hop < chainLength) return FakeReply::Redirect(302, "/hop/" + std::to_string(hop + 1));
        return FakeReply::Text(200, "end");
    });
    struct Case {
        int redirects;
        bool ok;
    };
    // With a chain of 10, hops 0 to 9 redirect and "/hop/10" answers 200, making 11 requests. With
    // 11, "/hop/10" redirects again and the client stops without requesting "/hop/11", so there
    // are still 11 requests.
    for (const Case c : {Case{10, true}, Case{11, false}}) {
        SCOPED_TRACE(c.redirects);
        chainLength = c.redirects;
        const auto before = server.Requests().size();
        Collect sink;
        auto response = direct().Get(server.Url("/hop/0"), sink);
        EXPECT_EQ(server.Requests().size() - before, 11u);  // never a twelfth request
        ASSERT_EQ(response.has_value(), c.ok);
        if (c.ok) {
            EXPECT_EQ(sink.text, "end");
        } else {
            EXPECT_NE(response.error().message.find("stopped after 10 redirects"), std::string::npos)
                << response.error().message;
            // The error names the last URL reached, "/hop/10".
            EXPECT_NE(response.error().message.find("/hop/10"), std::string::npos) << response.error().message;
        }
    }
}

TEST(HttpClient, RedirectLoopFails) {
    FakeHttpServer server([](const FakeRequest&) { return FakeReply::Redirect(301, "/loop"); });
    auto response = direct().Head(server.Url("/loop"));
    ASSERT_FALSE(response);
    // The looping path is requested 11 times: the original request plus 10 followed redirects.
    EXPECT_EQ(server.Count("/loop"), 11);
}

TEST(HttpClient, RedirectsThatCannotBeFollowed) {
    struct Case {
        FakeReply reply;
        bool ok;            // the 3xx itself is the response
        std::string error;  // otherwise part of the error
    };
    // A 3xx with no Location is returned as the response itself, with its body delivered.
    // Redirects to https, to another scheme, or to an unparsable Location fail.
    const std::vector<Case> cases = {
        {FakeReply::Text(302, "no location"), true, ""},
        {FakeReply::Redirect(302, "https://127.0.0.1/secure"), false, "https is not supported"},
        {FakeReply::Redirect(301, "ftp://127.0.0.1/file"), false, "unsupported protocol scheme \"ftp\""},
        {FakeReply::Redirect(302, "http://[bad"), false, "Location"},
    };
    for (const auto& c : cases) {
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        Collect sink;
        auto response = direct().Get(server.Url("/x"), sink);
        ASSERT_EQ(response.has_value(), c.ok) << (response ? response->statusText : response.error().message);
        if (c.ok) {
            EXPECT_EQ(response->status, 302);
            EXPECT_EQ(sink.text, "no location");
        } else {
            EXPECT_NE(response.error().message.find(c.error), std::string::npos) << response.error().message;
        }
    }
}

TEST(HttpClient, GzipBodiesAreDecoded) {
    const std::string text = "una ricevuta in PDF, o quasi. " + std::string(5000, 'z');
    struct Case {
        std::string name;
        FakeReply reply;
        std::optional<std::string> body;  // nothing: the request fails
    };
    // Marks a body with "Content-Encoding: gzip" and can send it chunked instead of with a length.
    auto encoded = [](std::string body, bool chunked = false) {
        auto reply = withHeaders(FakeReply::Text(200, std::move(body)), {{"Content-Encoding", "gzip"}});
        reply.chunked = chunked;
        return reply;
    };
    const std::string packed = gzip(text);
    // Concatenated gzip members decode one after another. An empty body marked as gzip decodes to
    // empty. A truncated stream or a non-gzip body fails with "gzip" in the message, and without
    // the header the compressed bytes are delivered as they are.
    const std::vector<Case> cases = {
        {"content length", encoded(packed), text},
        {"chunked", encoded(packed, true), text},
        {"two members", encoded(gzip("first ") + gzip("second")), "first second"},
        {"empty body", encoded(""), ""},
        {"not gzip", encoded("plain text"), std::nullopt},
        {"cut inside the stream", encoded(packed.substr(0, packed.size() / 2)), std::nullopt},
        {"not marked", FakeReply::Text(200, packed), packed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server([&](const FakeRequest&) { return c.reply; });
        Collect sink;
        auto response = direct().Get(server.Url("/r"), sink);
        ASSERT_EQ(response.has_value(), c.body.has_value()) << (response ? sink.text : response.error().message);
        if (c.body) {
            EXPECT_EQ(sink.text, *c.body);
            // bodyBytes counts decoded bytes delivered to the sink, not bytes on the wire.
            EXPECT_EQ(response->bodyBytes, c.body->size());
            EXPECT_TRUE(response->bodyComplete);
        } else {
            EXPECT_NE(response.error().message.find("gzip"), std::string::npos) << response.error().message;
        }
    }
}

// A 50 MB body made on the fly, plain and gzip-compressed: it must reach the
// sink in bounded pieces, whole and in order.
TEST(HttpClient, LargeBodiesAreStreamedInPieces) {
    // 50 MiB, large enough that the body cannot arrive as a single piece.
    constexpr std::uint64_t kSize = 50ull * 1024 * 1024;
    // Each byte depends only on its offset, so the sink can check order and content without
    // keeping the body.
    auto byteAt = [](std::uint64_t i) { return static_cast<char>('a' + (i * 7 + i / 4099) % 26); };
    // Gives up to 100000 bytes starting at offset; the last piece is shorter.
    auto piece = [&](std::uint64_t offset) {
        std::string out(std::min<std::uint64_t>(kSize - offset, 100000), '\0');
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = byteAt(offset + i);
        return out;
    };

    // The compressed form is streamed too: deflate the generated bytes piece by piece.
    std::string packed;
    {
        z_stream stream{};
        // Level 1 with the gzip wrapper.
        ASSERT_EQ(deflateInit2(&stream, 1, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
        std::vector<char> out(1 << 20);
        for (std::uint64_t offset = 0; offset < kSize;) {
            std::string in = piece(offset);
            offset += in.size();
            stream.next_in = reinterpret_cast<Bytef*>(in.data());
            stream.avail_in = static_cast<uInt>(in.size());
            // Only the last piece uses Z_FINISH, so the gzip trailer is written once, at the end.
            const int flush = offset == kSize ? Z_FINISH : Z_NO_FLUSH;
            // Repeats while deflate fills the 1 MiB buffer completely, since more output may then
            // be pending for the same input.
            do {
                stream.next_out = reinterpret_cast<Bytef*>(out.data());
                stream.avail_out = static_cast<uInt>(out.size());
                deflate(&stream, flush);
                packed.append(out.data(), out.size() - stream.avail_out);
            } while (stream.avail_out == 0);
        }
        deflateEnd(&stream);
    }
    // Checks that the generated data really compresses, so the gzip case sends fewer bytes than it
    // decodes to.
    ASSERT_LT(packed.size(), kSize);

    for (const bool compressed : {false, true}) {
        SCOPED_TRACE(compressed ? "gzip" : "plain");
        FakeHttpServer server([&](const FakeRequest&) {
            FakeReply reply;
            if (compressed) {
                reply.headers = {{"Content-Encoding", "gzip"}};
                reply.body = packed;
            } else {
                // The plain body is produced by the piece generator with a declared length,
                // instead of as one 50 MiB string.
                reply.streamLength = kSize;
                reply.stream = piece;
            }
            return reply;
        });
        std::uint64_t received = 0;
        std::uint64_t wrong = 0;
        int chunks = 0;
        std::size_t largest = 0;
        // Checks each byte against byteAt at its running offset and records the largest chunk and
        // the number of calls.
        FunctionSink sink([&](std::string_view chunk) -> common::Failure {
            for (std::size_t i = 0; i < chunk.size(); ++i)
                if (chunk[i] != byteAt(received + i)) ++wrong;
            received += chunk.size();
            largest = std::max(largest, chunk.size());
            ++chunks;
            return std::nullopt;
        });
        auto response = direct().Get(server.Url("/big"), sink);
        ASSERT_TRUE(response) << response.error().message;
        EXPECT_TRUE(response->bodyComplete);
        EXPECT_EQ(received, kSize);
        EXPECT_EQ(response->bodyBytes, kSize);
        EXPECT_EQ(wrong, 0u);
        // kBodyChunk bounds every piece delivered. At most kBodyChunk bytes per call means at
        // least kSize / kBodyChunk calls.
        EXPECT_LE(largest, kBodyChunk);
        EXPECT_GE(chunks, static_cast<int>(kSize / kBodyChunk));
    }
}

TEST(HttpClient, BodyFraming) {
    struct Case {
        std::string name;
        std::string raw;
        std::optional<std::string> body;  // nothing: the request fails
    };
    // A short Content-Length or a chunked body without its final zero-size chunk fails. A body
    // with no length and "Connection: close" runs until the connection closes. An interim 100
    // reply is skipped.
    const std::vector<Case> cases = {
        {"content length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"cut short of content length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhello", std::nullopt},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n",
         "abcde"},
        {"chunked without its last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n",
         std::nullopt},
        {"ended by close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil the end", "until the end"},
        {"no reply at all", "", std::nullopt},
        {"not HTTP", "hello there\r\n\r\n", std::nullopt},
        {"interim reply first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         "ok"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeHttpServer server([&](const FakeRequest&) { return FakeReply::Raw(c.raw); });
        Collect sink;
        auto response = direct().Get(server.Url("/f"), sink);
        ASSERT_EQ(response.has_value(), c.body.has_value()) << (response ? sink.text : response.error().message);
        if (c.body) {
            EXPECT_EQ(sink.text, *c.body);
            EXPECT_TRUE(response->bodyComplete);
        } else {
            // Every failure starts with `Get "<url>": ` followed by the cause.
            EXPECT_TRUE(response.error().message.starts_with("Get \"" + server.Url("/f") + "\": "))
                << response.error().message;
        }
    }
}

TEST(HttpClient, SinkDecidesAndItsErrorsPassThrough) {
    FakeHttpServer server([](const FakeRequest& r) {
        if (r.path == "/missing") return FakeReply::Text(404, "no such file");
        return FakeReply::Text(200, std::string(300000, 'b'));
    });

    // A sink error stops the transfer and comes back unchanged.
    int calls = 0;
    // Fails on the first chunk; the client stops there, so calls is 1 and the sink's error comes
    // back as the request's error.
    FunctionSink failing([&](std::string_view) -> common::Failure {
        ++calls;
        return common::Error{"disk full"};
    });
    auto failed = direct().Get(server.Url("/file"), failing);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "disk full");
    EXPECT_EQ(calls, 1);

    // SkipBody takes the status and headers without reading the body, so bodyComplete is false and
    // bodyBytes 0.
    SkipBody skip;
    auto skipped = direct().Get(server.Url("/file"), skip);
    ASSERT_TRUE(skipped) << skipped.error().message;
    EXPECT_EQ(skipped->status, 200);
    EXPECT_FALSE(skipped->bodyComplete);
    EXPECT_EQ(skipped->bodyBytes, 0u);

    // A file is made only for the responses it accepts.
    testing::TempDir dir;
    // The predicate decides per response whether FileSink creates the file at all.
    auto only200 = [](const ClientResponse& r) { return r.status == 200; };
    FileSink missing(dir.file("missing.bin"), only200);
    auto notFound = direct().Get(server.Url("/missing"), missing);
    ASSERT_TRUE(notFound) << notFound.error().message;
    EXPECT_EQ(notFound->status, 404);
    // The 404 is rejected, so no file is opened or created.
    EXPECT_FALSE(missing.Open());
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.bin")));

    // A longer file already at the path shows that the download replaces its content entirely.
    testing::WriteFile(dir.file("file.bin"), "older and longer content that must go away entirely" + std::string(400000, 'o'));
    FileSink file(dir.file("file.bin"), only200);
    auto found = direct().Get(server.Url("/file"), file);
    ASSERT_TRUE(found) << found.error().message;
    // The sink is closed before the file is read back.
    file.Close();
    EXPECT_EQ(testing::ReadFile(dir.file("file.bin")), std::string(300000, 'b'));

    // With no predicate the sink accepts every response. The folder is missing, so creating the
    // file fails, yet Get still succeeds and CreateError holds the reason.
    FileSink nowhere(dir.file("no/such/folder/file.bin"));
    auto unwritable = direct().Get(server.Url("/file"), nowhere);
    ASSERT_TRUE(unwritable);
    EXPECT_FALSE(nowhere.Open());
    ASSERT_TRUE(nowhere.CreateError());
    EXPECT_FALSE(nowhere.CreateError()->message.empty());
}

TEST(HttpClient, RejectedUrlsAndUnreachableServers) {
    // FreePort gives a port with no listener, so connecting to it is refused.
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::FreePort()) + "/x";
    struct Case {
        std::string url;
        std::string error;  // part of the message
    };
    const std::vector<Case> cases = {
        {"https://127.0.0.1/x", "https is not supported"},
        {"ftp://127.0.0.1/x", "unsupported protocol scheme"},
        {"not a url", "invalid URL"},
        {"http:///nohost", "no host"},
        {refused, "dial tcp 127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        Collect sink;
        auto got = direct().Get(c.url, sink);
        ASSERT_FALSE(got);
        // Get and Head errors start with the method name and the quoted URL.
        EXPECT_TRUE(got.error().message.starts_with("Get \"" + c.url + "\": ")) << got.error().message;
        EXPECT_NE(got.error().message.find(c.error), std::string::npos) << got.error().message;
        auto head = direct().Head(c.url);
        ASSERT_FALSE(head);
        EXPECT_TRUE(head.error().message.starts_with("Head \"" + c.url + "\": ")) << head.error().message;
    }
}

// A listener whose queue is full leaves further connection attempts
// unanswered (Linux does; a platform that refuses them skips the test).
TEST(HttpClient, ConnectAttemptGivesUpAtTheLimit) {
    namespace asio = boost::asio;
    using tcp = asio::ip::tcp;
    asio::io_context io;
    tcp::acceptor acceptor(io);
    acceptor.open(tcp::v4());
    acceptor.bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    // A backlog of 0 lets the accept queue fill after very few connections.
    acceptor.listen(0);
    const auto endpoint = acceptor.local_endpoint();

    std::vector<std::unique_ptr<tcp::socket>> fillers;
    bool hanging = false;
    // Opens up to 16 connections, giving each 300 ms. The first one that has not completed within
    // that time shows the queue is full and further attempts are left waiting.
    for (int i = 0; i < 16 && !hanging; ++i) {
        auto socket = std::make_unique<tcp::socket>(io);
        bool done = false;
        socket->async_connect(endpoint, [&](const boost::system::error_code&) { done = true; });
        io.restart();
        io.run_for(std::chrono::milliseconds(300));
        hanging = !done;
        // The filler sockets stay open so the queue remains full during the request.
        fillers.push_back(std::move(socket));
    }
    if (!hanging) GTEST_SKIP() << "connections to a full queue are not left waiting here";

    ClientOptions options;
    // With a 500 ms limit the attempt must give up after at least about 450 ms and well within 10
    // seconds.
    options.connectTimeout = std::chrono::milliseconds(500);
    Client client(options);
    Collect sink;
    const auto start = std::chrono::steady_clock::now();
    auto got = client.Get("http://127.0.0.1:" + std::to_string(endpoint.port()) + "/x", sink);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(got);
    EXPECT_NE(got.error().message.find("i/o timeout"), std::string::npos) << got.error().message;
    EXPECT_GE(elapsed, std::chrono::milliseconds(450));
    EXPECT_LT(elapsed, std::chrono::seconds(10));
}

TEST(HttpClient, ProxyForOtherHostsOnly) {
    FakeHttpServer proxy([](const FakeRequest& r) { return FakeReply::Text(200, "via proxy " + r.target); });
    FakeHttpServer origin([](const FakeRequest&) { return FakeReply::Text(200, "direct"); });
    struct Case {
        std::string httpProxy;
        std::string noProxy;
        std::string url;
        int proxied;  // requests the proxy sees
        bool ok;
    };
    // Through the proxy the target is the absolute URL and Host is the origin's. Loopback origins
    // bypass the proxy. A NO_PROXY list entry or "*" sends the request direct to example.invalid,
    // which fails. An https proxy URL is rejected before anything reaches the proxy.
    const std::vector<Case> cases = {
        {proxy.Url(""), "", "http://example.invalid/x?y=1", 1, true},
        {proxy.HostPort(), "", "http://example.invalid/", 1, true},  // no scheme: plain http
        {proxy.Url(""), "", origin.Url("/x"), 0, true},              // loopback: never proxied
        {proxy.Url(""), "", "http://localhost:" + std::to_string(origin.Port()) + "/x", 0, true},
        {proxy.Url(""), "other.invalid,example.invalid", "http://example.invalid/x", 0, false},
        {proxy.Url(""), "*", "http://example.invalid/x", 0, false},
        {"https://" + proxy.HostPort(), "", "http://example.invalid/x", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.httpProxy + " | " + c.noProxy + " | " + c.url);
        const auto before = proxy.Requests().size();
        Client client(ClientOptions{.proxy = {c.httpProxy, c.noProxy}});
        Collect sink;
        auto got = client.Get(c.url, sink);
        auto seen = proxy.Requests();
        ASSERT_EQ(seen.size() - before, static_cast<std::size_t>(c.proxied));
        ASSERT_EQ(got.has_value(), c.ok) << (got ? sink.text : got.error().message);
        if (c.proxied) {
            EXPECT_EQ(seen.back().target, c.url);  // absolute form
            EXPECT_EQ(seen.back().header("Host"), "example.invalid");
            EXPECT_EQ(sink.text, "via proxy " + c.url);
        } else if (c.ok) {
            EXPECT_EQ(sink.text, "direct");
        }
    }
}

TEST(HttpClient, ProxyDecision) {
    struct Case {
        std::string host;
        std::string noProxy;
        bool proxied;
    };
    // Loopback names and addresses are never proxied: any 127.x address, "::1" with or without
    // brackets, and "localhost" in any case. NO_PROXY entries are trimmed, compared without case,
    // and have any port ignored. An entry matches the host or any subdomain of it, with an
    // optional leading "." or "*.", but not a bare suffix ("badexample.com"). IP addresses must
    // match exactly.
    const std::vector<Case> cases = {
        {"example.com", "", true},
        {"localhost", "", false},
        {"LocalHost", "", false},
        {"127.0.0.1", "", false},
        {"127.9.8.7", "", false},
        {"::1", "", false},
        {"[::1]", "", false},
        {"128.0.0.1", "", true},
        {"example.com", "*", false},
        {"example.com", " other.org , example.com ", false},
        {"www.example.com", "example.com", false},
        {"www.example.com", ".example.com", false},
        {"www.example.com", "*.example.com", false},
        {"badexample.com", "example.com", true},
        {"example.com", "www.example.com", true},
        {"EXAMPLE.com", "example.COM:8080", false},
        {"10.1.2.3", "10.1.2.3", false},
        {"10.1.2.30", "10.1.2.3", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ShouldUseProxy(c.host, c.noProxy), c.proxied) << c.host << " / " << c.noProxy;
}

TEST(HttpClient, ProxySettingsFromVariables) {
    using Vars = std::map<std::string, std::string>;
    struct Case {
        Vars vars;
        std::string httpProxy;
        std::string noProxy;
    };
    // The lower-case variable wins over the upper-case one, but an empty lower-case value falls
    // back to the upper-case one.
    const std::vector<Case> cases = {
        {{}, "", ""},
        {{{"HTTP_PROXY", "upper:1"}, {"NO_PROXY", "a"}}, "upper:1", "a"},
        {{{"http_proxy", "lower:2"}, {"HTTP_PROXY", "upper:1"}, {"no_proxy", "b"}, {"NO_PROXY", "a"}}, "lower:2", "b"},
        {{{"http_proxy", ""}, {"HTTP_PROXY", "upper:1"}}, "upper:1", ""},
    };
    for (const auto& c : cases) {
        // The callback supplies the variable values, so the real environment is not read.
        auto settings = ReadProxySettings([&](const char* name) -> std::optional<std::string> {
            auto found = c.vars.find(name);
            if (found == c.vars.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(settings.httpProxy, c.httpProxy);
        EXPECT_EQ(settings.noProxy, c.noProxy);
    }
}

TEST(HttpClient, BuildUrl) {
    using Query = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string hostPort;
        std::vector<std::string> segments;
        Query query;
        std::optional<std::string> url;  // nothing: refused
    };
    // Each path segment is percent-encoded, "/" and "?" included, and "." and ".." are encoded so
    // they are not treated as dot segments. The query encodes a space as "+" and escapes reserved
    // characters. Host strings that are empty, carry a path, query or user part, have a
    // non-numeric or out-of-range port, or contain a space are refused.
    const std::vector<Case> cases = {
        {"backend", {}, {}, "http://backend/"},
        {"receipts.example:8080", {"Ajax", "GenerateReceipt.ashx"}, {{"AreaId", "A1b2"}, {"SessionId", "-7"}},
         "http://receipts.example:8080/Ajax/GenerateReceipt.ashx?AreaId=A1b2&SessionId=-7"},
        {"h", {"p"}, {{"AreaId", "a&b=c#d+e%f g"}, {"k", ""}}, "http://h/p?AreaId=a%26b%3Dc%23d%2Be%25f+g&k="},
        {"h", {"a b", "c/d", "è", "?#"}, {}, "http://h/a%20b/c%2Fd/%C3%A8/%3F%23"},
        {"h", {".", ".."}, {}, "http://h/%2E/%2E%2E"},
        {"[::1]:2003", {}, {}, "http://[::1]:2003/"},
        {"10.0.0.1", {"x"}, {}, "http://10.0.0.1/x"},
        {"", {}, {}, std::nullopt},
        {"host/path", {}, {}, std::nullopt},
        {"host?q", {}, {}, std::nullopt},
        {"user@host", {}, {}, std::nullopt},
        {"host:port", {}, {}, std::nullopt},
        {"host:99999", {}, {}, std::nullopt},
        {"ho st", {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The first argument is the scheme placed before "://".
        auto url = BuildUrl("http", c.hostPort, c.segments, c.query);
        ASSERT_EQ(url.has_value(), c.url.has_value()) << c.hostPort << " -> " << (url ? *url : url.error().message);
        if (c.url) {
            EXPECT_EQ(*url, *c.url);
        }
    }
}

}  // namespace
}  // namespace qel::http
