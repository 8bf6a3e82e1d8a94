// Start-up: options, log, module wiring, server, console wait, shutdown.
#include <string>
#include <vector>

#include "common/console.hpp"
#include "common/files.hpp"
#include "common/logging.hpp"
#include "common/options.hpp"
#include "config/builtin.hpp"
#include "deps/deps.hpp"
#include "dirprinter/dirprinter.hpp"
#include "hosts/hosts.hpp"
#include "pdfprinter/pdfprinter.hpp"
#include "platform/console.hpp"
#include "platform/process.hpp"
#include "server/server.hpp"
#include "workstation/workstation.hpp"

namespace {

using namespace qel;

constexpr std::string_view kDisplayName = "Qel Printer Server";
constexpr std::string_view kVersionNumber = "1.4.1";
constexpr std::string_view kUpdateStarted = "aggiornamento dipendenze avviato";
constexpr std::string_view kUpdateDone = "aggiornamento dipendenze terminato con successo";

// Each failing start-up stage has its own exit status, so a caller can tell which step stopped the
// program; 0 comes only after a clean shutdown.
enum ExitStatus : int {
    kExitOk = 0,
    kExitLogFile = 1,
    kExitUsage = 2,
    kExitUpdate = 3,
    kExitPrintPath = 4,
    kExitListen = 5,
    kExitClient = 6,
};

// Every module's state, made once per process. The server comes last: it holds
// references to the modules its commands call.
struct Modules {
    // Three host groups, keyed "fisc", "nfis" and "test", each taken from the built-in
    // configuration.
    hosts::Hosts hosts{{
        {"fisc", config::builtin().hostsFisc},
        {"nfis", config::builtin().hostsNfis},
        {"test", config::builtin().hostsTest},
    }};
    // Members are built in declaration order, so hosts already exists when the workstation is
    // constructed with it.
    workstation::Workstation workstation{
        {
            .idFile = config::builtin().idFile,
            .outputShare = config::builtin().outputShare,
            .browsers = config::builtin().browsers,
        },
        hosts};
    dirprinter::DirPrinter dirPrinter;
    pdfprinter::PdfPrinter pdfPrinter;
    // Declaration order guarantees that the three modules passed here are already built.
    server::Server server{dirPrinter, pdfPrinter, workstation};
    deps::Updater updater{{.verifySignature = config::builtin().verifySignature}};
};

int run(const std::vector<std::string>& args) {
    const std::string versionText = std::string(kDisplayName) + " " + std::string(kVersionNumber);
    // Empty arguments give an empty program name instead of failing.
    const std::string program = args.empty() ? std::string() : args.front();
    const auto& builtin = config::builtin();

    // Set before any console or socket write, so a peer that closes early causes a write error
    // rather than ending the process.
    platform::ignoreBrokenPipes();
    // Built on the first call to run and never destroyed, because main leaves through exitNow.
    static Modules modules;  // lives until the process ends; never destroyed under running threads
    common::Cleanup();

    // The built-in print path is passed as the default for the path option.
    auto options = common::ParseOptions(args, std::string(builtin.defaultPrintPath));
    if (!options) {
        // The usage text goes to stderr because the log is not set up yet.
        platform::writeStderr(options.error().output);
        return kExitUsage;
    }

    auto output = common::SetupLogOutput(program);
    if (!output) {
        platform::writeStderr("errore: " + output.error().message + "\n");
        return kExitLogFile;
    }
    common::Writer& log = **output;
    // log refers to the object owned by output. Moving the unique_ptr into this static keeps that
    // object alive at the same address, so log and every logger made from it stay valid after run
    // returns.
    static std::unique_ptr<common::LogOutput> keepOpen = std::move(*output);

    auto mainLog = common::NewLogger(log, "main");
    // Each module's output is switched to the log before any of them does work.
    modules.server.SetLogOutput(log);
    modules.workstation.SetLogOutput(log);
    modules.dirPrinter.SetLogOutput(log);
    modules.pdfPrinter.SetLogOutput(log);

    platform::writeStdout(versionText + "\n");
    if (options->verbose) mainLog->Log("Messaggi prolissi attivati.");

    // Dependencies are fetched before the print path is set and the port opened, so a failed
    // update stops start-up with status 3 and nothing listening.
    mainLog->Log(kUpdateStarted);
    modules.updater.Files(builtin.dependencyFiles);
    modules.updater.Sources(builtin.downloadSources);
    if (auto failure = modules.updater.Fetch()) {
        mainLog->Log(failure->message);
        return kExitUpdate;
    }
    mainLog->Log(kUpdateDone);

    if (auto failure = modules.dirPrinter.SetPrintPath(options->path)) {
        mainLog->Log(failure->message);
        return kExitPrintPath;
    }

    // The server starts only after the print path is accepted; a failure to listen gives status 5.
    if (auto failure = modules.server.Start(options->port, std::string(kDisplayName), versionText, options->verbose)) {
        mainLog->Log(failure->message);
        return kExitListen;
    }

    // The client is started only once the server is listening.
    if (options->startclient) {
        if (auto failure = modules.workstation.StartClient(options->version)) {
            mainLog->Log(failure->message);
            return kExitClient;
        }
    }

    // Blocks until termination is requested; only then come the cleanup and the client stop.
    common::WaitForTermination();
    common::Cleanup();
    // The client is stopped only if it was started; a stop failure still gives status 6 at
    // shutdown.
    if (options->startclient) {
        if (auto failure = modules.workstation.StopClient()) {
            mainLog->Log(failure->message);
            return kExitClient;
        }
    }
    return kExitOk;
}

}  // namespace

// exitNow ends the process with run's status.
int main(int argc, char** argv) {
    // Other threads may still be serving: leave without destroying what they use.
    qel::platform::exitNow(run(qel::platform::commandLine(argc, argv)));
}
