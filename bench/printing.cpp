// Printing figures (never a pass or fail):
//  1. /print to a loopback TCP printer at 1 and 8 concurrent clients, side
//     by side with a bare connect-write-close loop to the same printer.
//  2. A large receipt through /printsubtransaction: the program's peak
//     resident memory growth, and its download rate against curl -o from
//     the same loopback service.
// Usage: bench_printing [seconds per run] [receipt MB]
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "fakes.hpp"
#include "http/client.hpp"
#include "platform/file.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace qel::testing;

// Reads /proc/<pid>/status one word at a time. When a word equals field plus ":", the number after
// it is returned in kB. For any other word, the rest of its line is skipped, so only the first
// word of each line is compared. A missing field or an unreadable file gives 0.
long statusKb(long pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == field + ":") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

// Resets the peak resident size the kernel reports as VmHWM.
void resetPeak(long pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

// Runs body(stop) on `clients` threads for the duration; jobs done per second.
template <typename Job>
double rate(int clients, std::chrono::duration<double> duration, Job job) {
    // done counts successful jobs from all threads. The relaxed operations only need to be seen
    // eventually, and join orders them before the final load of done.
    std::atomic<long> done{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // Each thread calls the factory once to get its own closure, with its own connection
            // state, and then calls that closure until stop is set; only calls returning true are
            // counted.
            auto each = job();
            while (!stop.load(std::memory_order_relaxed))
                if (each()) done.fetch_add(1, std::memory_order_relaxed);
        });
    std::this_thread::sleep_for(duration);
    stop = true;
    for (auto& thread : threads) thread.join();
    // The clock stops only after every thread has joined, so a job still running at stop adds its
    // time to the divisor; e.g. 5000 jobs over 5.02 s gives about 996 jobs/s.
    return static_cast<double>(done.load()) / std::chrono::duration<double>(Clock::now() - start).count();
}

// The floor: connect, write the ticket, close.
auto bareLoop(std::uint16_t sinkPort, const std::string& ticket) {
    // This outer lambda is the per-thread factory that rate() calls; ticket is held by reference,
    // so the caller's string must outlive the whole run.
    return [sinkPort, &ticket] {
        // Each thread's closure owns one io_context through a shared_ptr, which keeps it alive
        // across every call the loop makes.
        return [sinkPort, &ticket, io = std::make_shared<asio::io_context>()] {
            tcp::socket socket(*io);
            beast::error_code ec;
            socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), sinkPort), ec);
            // A failed connect counts as no job, and the loop simply tries again.
            if (ec) return false;
            asio::write(socket, asio::buffer(ticket), ec);
            socket.shutdown(tcp::socket::shutdown_both, ec);
            socket.close(ec);
            return !ec;
        };
    };
}

// A keep-alive client posting /print; a job counts when the reply is OK.
auto printLoop(std::uint16_t port, const std::string& form) {
    return [port, &form] {
        // The socket is declared after io, so it is built with it and destroyed before it; buffer
        // lives as long as the connection.
        struct Client {
            asio::io_context io;
            tcp::socket socket{io};
            beast::flat_buffer buffer;
        };
        // The Client is kept on the heap and shared with the closure, so the socket's io_context
        // stays at one address for the life of the connection.
        auto client = std::make_shared<Client>();
        return [port, &form, client] {
            beast::error_code ec;
            // Connects lazily: on the first call, and again after an error or a reply without
            // keep-alive has closed the socket.
            if (!client->socket.is_open()) {
                client->socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
                if (ec) return false;
            }
            // Version 11 is HTTP/1.1, where keep-alive is the default, so one connection carries
            // many jobs.
            beast::http::request<beast::http::string_body> request{beast::http::verb::post, "/print", 11};
            request.set(beast::http::field::host, "127.0.0.1");
            request.set(beast::http::field::content_type, "application/x-www-form-urlencoded");
            request.body() = form;
            request.prepare_payload();
            beast::http::write(client->socket, request, ec);
            beast::http::response<beast::http::string_body> response;
            // The buffer persists across calls, so bytes read beyond one reply stay for the next
            // read on the same connection.
            if (!ec) beast::http::read(client->socket, client->buffer, response, ec);
            // Closing here makes the next call reconnect; after an error the response body is
            // empty, so the prefix check below fails.
            if (ec || !response.keep_alive()) client->socket.close(ec);
            // rfind at position 0 tests for an "OK;" prefix: "OK;anything" counts, while an empty
            // or other body does not.
            return response.body().rfind("OK;", 0) == 0;
        };
    };
}

void printingFigures(std::chrono::duration<double> duration) {
    // 180 'T' bytes plus CRLF make a 182-byte ticket, the size the header prints.
    const std::string ticket = std::string(180, 'T') + "\r\n";
    TcpSink sink;
    TempDir dir;
    Program program(dir);
    const auto port = FreePort();
    // -path points the program at the sink's address, so /print jobs land on the same TCP printer
    // the bare loop writes to.
    program.Start({"-port=" + std::to_string(port), "-path=" + sink.address()}, port);
    const std::string form = FormEncode({{"data", ticket}});

    std::printf("/print of a %zu-byte ticket to a loopback TCP printer (jobs/s)\n", ticket.size());
    std::printf("  clients  connect-write-close      /print   ratio\n");
    for (int clients : {1, 8}) {
        // The two loops run one after the other, never at once. A ratio of 0.50 means /print
        // finished half as many jobs per second as raw connect-write-close.
        const double floor = rate(clients, duration, bareLoop(sink.port(), ticket));
        const double served = rate(clients, duration, printLoop(port, form));
        std::printf("  %7d  %19.0f  %10.0f   %.2f\n", clients, floor, served, served / floor);
    }
    // The sink's total includes the bare loop's writes and the /print jobs at both client counts.
    std::printf("  printer received %zu jobs in all\n", sink.Received().size());
    // Typing quit on the program's input asks it to stop; Wait then waits for it to end.
    program.Type("quit\n");
    program.Wait();
}

void receiptFigures(std::uint64_t megabytes) {
    // Whole MiB: the default 200 gives 209715200 bytes, which is 3200 copies of the 64 KiB block.
    const std::uint64_t size = megabytes * 1024 * 1024;
    const std::string block(64 * 1024, 'R');
    // Every request gets a 200 with a body of size bytes; stream hands back the same block
    // whatever the offset. block and size are declared before service, so they outlive the
    // references it holds.
    FakeHttpServer service([&](const FakeRequest&) {
        FakeReply reply;
        reply.status = 200;
        reply.streamLength = size;
        reply.stream = [&](std::uint64_t) { return block; };
        return reply;
    });

    TempDir dir;
    const fs::path tmp = dir.path() / "tmp";
    fs::create_directory(tmp);
    // The fake viewer is copied in under the name spdf.exe next to the program, so the receipt's
    // print step has something to run.
    fs::copy_file(FakeViewer(), dir.path() / "spdf.exe");
    Program program(dir);
    const auto port = FreePort();
    // TMPDIR is pointed at tmp for the program, and curl's output goes to the same directory.
    program.Start({"-port=" + std::to_string(port)}, port, {{"TMPDIR", tmp.string()}});
    // The program is told the fake service's host and port before any receipt is requested.
    PostForm(port, "/setreceiptshost", {{"data", service.HostPort()}});

    std::printf("\n%llu MB receipt from a loopback service\n", static_cast<unsigned long long>(megabytes));
    std::printf("  run  /printsubtransaction MB/s  curl -o MB/s  ratio  peak RSS growth  client->file MB/s  client->none MB/s\n");
    for (int run = 0; run < 3; ++run) {
        // before is the current resident size. The peak is reset right after, so peak - before is
        // growth during the request; e.g. 80000 kB before and a 95000 kB peak prints 15000 kB.
        const long before = statusKb(program.Pid(), "VmRSS");
        resetPeak(program.Pid());
        auto start = Clock::now();
        auto reply = PostForm(port, "/printsubtransaction", {{"data", R"({"areaId":"A","sessionId":1})"}});
        const double served = std::chrono::duration<double>(Clock::now() - start).count();
        const long peak = statusKb(program.Pid(), "VmHWM");
        // Only a body of exactly "OK;" counts; anything else ends the table early.
        if (!reply || reply->body != "OK;") {
            std::printf("  the receipt was not printed: %s\n", reply ? reply->body.c_str() : "(no reply)");
            break;
        }

        // The HTTP client alone, in this process, into a file and into nothing.
        auto clientRate = [&](bool toFile) {
            auto file = qel::platform::TempFile::create("bench_");
            qel::http::FunctionSink sink([&](std::string_view chunk) -> qel::common::Failure {
                // Returning nullopt accepts the chunk without storing it.
                return toFile ? file->write(chunk) : std::nullopt;
            });
            const auto begin = Clock::now();
            auto got = qel::http::Client(qel::http::ClientOptions{}).Get(service.Url("/r"), sink);
            const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
            fs::remove(file->path());
            return got && got->bodyBytes == size ? static_cast<double>(megabytes) / seconds : 0.0;
        };
        const double clientFile = clientRate(true);
        const double clientNull = clientRate(false);

        const std::string out = (tmp / "curl.out").string();
        // -s silences progress and -o writes the body to out; the path and the URL are wrapped in
        // single quotes for the shell.
        const std::string command = "curl -s -o '" + out + "' '" + service.Url("/Ajax/GenerateReceipt.ashx") + "'";
        start = Clock::now();
        const int status = std::system(command.c_str());
        const double curl = std::chrono::duration<double>(Clock::now() - start).count();
        // curl counts only when it exits with 0 and the file holds exactly size bytes; otherwise
        // the row is tagged as failed.
        const bool whole = status == 0 && fs::file_size(out) == size;
        fs::remove(out);
        const double mb = static_cast<double>(megabytes);
        // The ratio is curl's time over the program's, i.e. the program's rate relative to curl;
        // e.g. curl 2 s and /printsubtransaction 4 s gives 0.50.
        std::printf("  %3d  %23.0f  %12.0f  %5.2f  %15ld kB  %14.0f  %14.0f%s\n", run + 1, mb / served, mb / curl,
                    curl / served, peak - before, clientFile, clientNull, whole ? "" : "  (curl failed)");
    }
    std::printf("  (the /printsubtransaction time includes the fake viewer's run and the file's removal)\n");
    program.Type("quit\n");
    program.Wait();
}

}  // namespace

int main(int argc, char** argv) {
    // Defaults are 5 s per run and a 200 MB receipt.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const std::uint64_t megabytes = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200;
    printingFigures(std::chrono::duration<double>(seconds));
    receiptFigures(megabytes);
    return 0;
}
