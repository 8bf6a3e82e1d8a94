/*
 * Supports the end-to-end tests with a uniquely named temporary folder, whole-file reads and
 * writes, a one-request-per-connection HTTP client built on Boost.Beast, and a raw socket
 * exchange. Program links or copies the built executable into that folder under a chosen name,
 * starts it there through the platform process API with standard input on a pipe, and keeps
 * stdout, stderr and the log as files beside the executable. The expected order is construct,
 * Start, then Type, Wait and the output readers. The destructor terminates a process that is still
 * running.
 */
#include "e2e.hpp"

#include "platform/console.hpp"

#ifdef _WIN32
#include <windows.h>
#endif

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace qel::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = asio::ip::tcp;
namespace fs = std::filesystem;

TempDir::TempDir() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        // Names are random numbers below 1e9. A collision only costs another of the 100 attempts,
        // and after all of them fail the constructor throws.
        auto candidate = fs::temp_directory_path() / ("qel-test-" + std::to_string(random() % 1000000000));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            // canonical stores the path with links resolved, so every path built from it names the
            // real location.
            path_ = fs::canonical(candidate);
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when something inside cannot be
    // removed.
    fs::remove_all(path_, ec);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    // A file that cannot be opened yields an empty string.
    out << in.rdbuf();
    return out.str();
}

void WriteFile(const fs::path& path, const std::string& content) {
    // Binary mode keeps "\r\n" exactly as given, and trunc replaces any earlier content.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool RunningUnderWine() {
#ifdef _WIN32
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    // Only Wine's ntdll exports this function, so finding it identifies Wine.
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}

long ResidentKb(long pid) {
    // Outside Linux the /proc file does not open, the loop never runs and the result is 0.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        // Skips the rest of a line whose key did not match, up to 1 MiB of characters.
        status.ignore(1 << 20, '\n');
    }
    return 0;
}

std::uint16_t FreePort() {
    asio::io_context io;
    // Binding to port 0 lets the system choose a port. The acceptor closes on return, so another
    // process could take the port before the test uses it.
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    return acceptor.local_endpoint().port();
}

std::string HttpReply::header(const std::string& name) const {
    auto found = headers.find(name);
    return found == headers.end() ? std::string() : found->second;
}

std::optional<HttpReply> Fetch(std::uint16_t port, const HttpRequest& request) {
    try {
        asio::io_context io;
        tcp::socket socket(io);
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
        // 11 is HTTP/1.1. A method Beast does not know maps to unknown, and the next line then
        // keeps its text.
        bhttp::request<bhttp::string_body> req{bhttp::string_to_verb(request.method), request.target, 11};
        if (req.method() == bhttp::verb::unknown) req.method_string(request.method);
        req.set(bhttp::field::host, "localhost:" + std::to_string(port));
        if (!request.contentType.empty()) req.set(bhttp::field::content_type, request.contentType);
        for (const auto& [name, value] : request.headers) req.set(name, value);
        req.body() = request.body;
        // Sets Content-Length from the body.
        req.prepare_payload();
        // A large body is written beside the reading, as a browser does, so a
        // reply sent before the body was read still arrives.
        std::thread writer;
        // For bodies over 1 MiB, the writer thread holds socket and req by reference. Join is
        // declared after writer, so it is destroyed first and joins the thread before the thread
        // object, the request or the socket go away, on the exception path as well.
        if (request.body.size() > (1u << 20)) {
            writer = std::thread([&] {
                beast::error_code ignored;
                bhttp::write(socket, req, ignored);
            });
        } else {
            bhttp::write(socket, req);
        }
        struct Join {
            std::thread& t;
            ~Join() {
                if (t.joinable()) t.join();
            }
        } join{writer};
        beast::flat_buffer buffer;
        bhttp::response_parser<bhttp::string_body> parser;
        // Lifts Beast's default body limit so large replies are read whole.
        parser.body_limit(boost::none);
        // A HEAD reply announces a length without sending a body, so the parser must not wait for
        // one.
        parser.skip(request.method == "HEAD");
        bhttp::read(socket, buffer, parser);
        HttpReply reply;
        reply.status = static_cast<int>(parser.get().result_int());
        for (const auto& field : parser.get()) {
            std::string name(field.name_string());
            // Names are lower-cased, so a repeated header keeps only its last value.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            reply.headers[name] = std::string(field.value());
        }
        reply.body = parser.get().body();
        return reply;
    } catch (const std::exception&) {
        // A refused connection, a reset or an unparsable reply all come back as nullopt.
        return std::nullopt;
    }
}

std::string FormEncode(const std::vector<std::pair<std::string, std::string>>& fields) {
    auto escape = [](const std::string& text) {
        static constexpr char kHex[] = "0123456789ABCDEF";
        std::string out;
        for (unsigned char c : text) {
            // Unreserved bytes pass through, a space becomes '+', and everything else becomes
            // uppercase %XX per byte. For example, "100% ok" becomes "100%25+ok", and each byte of
            // a multi-byte UTF-8 letter is escaped separately.
            if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
                out += static_cast<char>(c);
            } else if (c == ' ') {
                out += '+';
            } else {
                out += '%';
                out += kHex[c >> 4];
                out += kHex[c & 15];
            }
        }
        return out;
    };
    std::string body;
    for (const auto& [name, value] : fields) {
        // Pairs are joined with '&' in the given order, and duplicate names are kept.
        if (!body.empty()) body += '&';
        body += escape(name) + "=" + escape(value);
    }
    return body;
}

std::optional<HttpReply> PostForm(std::uint16_t port, const std::string& target,
                                  const std::vector<std::pair<std::string, std::string>>& fields) {
    return Fetch(port, {.method = "POST",
                        .target = target,
                        .body = FormEncode(fields),
                        .contentType = "application/x-www-form-urlencoded"});
}

std::string SendRaw(std::uint16_t port, const std::string& bytes, std::chrono::milliseconds timeout) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    // A refused connection returns an empty string. A failed write is not checked, so whatever the
    // peer sends is still read.
    if (ec) return {};
    asio::write(socket, asio::buffer(bytes), ec);
    std::string received;
    char chunk[4096];
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Non-blocking reads poll every 5 ms, so the loop ends at the deadline even if the peer never
    // closes. Any other error, including end of stream, stops it early.
    socket.non_blocking(true);
    while (std::chrono::steady_clock::now() < deadline) {
        std::size_t n = socket.read_some(asio::buffer(chunk), ec);
        if (ec == asio::error::would_block) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (ec) break;
        received.append(chunk, n);
    }
    return received;
}

namespace {
// A download source port of the twin that a test did not point elsewhere
// must refuse connections: a stray listener there would make every start slow
// or change what the updater does.
void expectNothingListening(std::uint16_t port) {
    asio::io_context io;
    tcp::socket socket(io);
    beast::error_code ec;
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
    if (!ec)
        throw std::runtime_error("something listens on the twin's download port " + std::to_string(port) +
                                 "; end it before running the end-to-end tests");
}

bool named(const std::vector<std::pair<std::string, std::string>>& environment, const std::string& name) {
    return std::any_of(environment.begin(), environment.end(), [&](const auto& entry) { return entry.first == name; });
}
}  // namespace

Program::Program(const TempDir& dir, std::string name, Dependencies dependencies) : dir_(dir) {
    // Writing to the stdin pipe of a program that has already stopped reading must not kill the
    // test.
    platform::ignoreBrokenPipes();  // the program may stop reading before a test stops typing
    // Only missing files get placeholders, so files a test put there first are kept.
    if (dependencies == Dependencies::Placeholders) {
        for (const auto& file : kDependencyFiles)
            if (!fs::exists(dir.path() / file)) WriteFile(dir.path() / file, "placeholder for " + file + "\n");
    }
    fs::path source = QEL_E2E_EXECUTABLE;
    // Keeps the built file's extension, so on Windows the default name becomes "qelprnsrv.exe".
    fs::path target = dir.path() / (name + source.extension().string());
    std::error_code ec;
    // An executable already present under this name is reused, so two Programs with the same name
    // in one folder share one file.
    if (fs::exists(target)) {
        executable_ = target.string();
        return;
    }
    fs::create_hard_link(source, target, ec);
    // When a hard link cannot be made, a full copy is used instead.
    if (ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing);
    executable_ = target.string();
}

Program::~Program() {
    // WaitFor(0) has a value only once the process has exited, so only a running process is
    // terminated and then reaped.
    if (process_ && !process_->WaitFor(std::chrono::milliseconds(0))) {
        process_->Terminate();
        process_->Wait();
    }
}

void Program::Start(const std::vector<std::string>& args, std::optional<std::uint16_t> port,
                    std::vector<std::pair<std::string, std::string>> environment) {
    // The start is refused if the default download ports answer, unless the environment names a
    // replacement for that port.
    if (!named(environment, "QEL_E2E_DOWNLOAD_PORT_1")) expectNothingListening(kDefaultDownloadPort1);
    if (!named(environment, "QEL_E2E_DOWNLOAD_PORT_2")) expectNothingListening(kDefaultDownloadPort2);
    platform::Launch launch{
        .program = executable_,
        .args = args,
        .workingDirectory = dir_.path().string(),
        .environment = std::move(environment),
        .in = platform::Stream::pipe(),
        .out = platform::Stream::toFile(executable_ + ".stdout"),
        .err = platform::Stream::toFile(executable_ + ".stderr"),
    };
    // Outputs land in executable_ plus ".stdout"/".stderr", next to the ".log" that Log reads.
    auto started = platform::Process::Start(launch);
    if (!started) throw std::runtime_error(started.error().message);
    process_.emplace(std::move(*started));
    // A port that never answers throws, which fails the test's SetUp.
    if (port && !WaitForPort(*port)) throw std::runtime_error("the program did not answer on its port");
}

bool Program::WaitForPort(std::uint16_t port, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        asio::io_context io;
        tcp::socket socket(io);
        beast::error_code ec;
        socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
        if (!ec) return true;
        // Gives up early once the process has exited, instead of waiting out the whole timeout.
        if (process_ && process_->WaitFor(std::chrono::milliseconds(0))) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Like Type and CloseInput, this needs Start to have run, because it dereferences process_.
std::optional<int> Program::Wait(std::chrono::milliseconds timeout) { return process_->WaitFor(timeout); }
void Program::Type(const std::string& text) { process_->WriteStdin(text); }
void Program::CloseInput() { process_->CloseStdin(); }
std::string Program::Stdout() const { return ReadFile(executable_ + ".stdout"); }
std::string Program::Stderr() const { return ReadFile(executable_ + ".stderr"); }
std::string Program::Log() const { return ReadFile(executable_ + ".log"); }

}  // namespace qel::testing
