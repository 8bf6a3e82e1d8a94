/*
 * Tests Hosts, which maps a version code to an ordered list of back-end hosts and checks them by
 * HTTP requests. A FakeHost is either a FakeHttpServer that answers "/" according to a Behaviour,
 * or a free loopback port with no listener, which gives a refused connection. Table cases build a
 * host list, call FindFirstResponsive, and compare the chosen host and the count of requests each
 * server saw on "/". Together they show that the search tries hosts in order and stops at the
 * first whose probe ends in a 200, following redirects along the way.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e.hpp"
#include "fake_http.hpp"
#include "hosts/hosts.hpp"

namespace qel::hosts {
namespace {

using testing::FakeHttpServer;
using testing::FakeReply;
using testing::FakeRequest;

// How one back-end host behaves on "http://<host>/".
enum class Behaviour { Refuses, Ok, Fails503, NoContent, RedirectToOk, RedirectToMissing, RedirectWithoutLocation };

// A host of the table: a fake server, or a loopback port nobody listens on.
struct FakeHost {
    // A refusing host only reserves a free port number and starts no server; server stays null and
    // probes() returns 0.
    explicit FakeHost(Behaviour behaviour) {
        if (behaviour == Behaviour::Refuses) {
            name = "127.0.0.1:" + std::to_string(testing::FreePort());
            return;
        }
        // "/ok" and "/missing" are the redirect targets and are answered the same way by every
        // behaviour; the root path gets the reply chosen by the behaviour.
        server = std::make_unique<FakeHttpServer>([behaviour](const FakeRequest& request) {
            if (request.path == "/ok") return FakeReply::Text(200, "ok");
            if (request.path == "/missing") return FakeReply::Text(404, "missing");
            switch (behaviour) {
                case Behaviour::Fails503: return FakeReply::Text(503, "busy");
                case Behaviour::NoContent: return FakeReply::Text(204, "");
                case Behaviour::RedirectToOk: return FakeReply::Redirect(302, "/ok");
                case Behaviour::RedirectToMissing: return FakeReply::Redirect(301, "/missing");
                // A 302 with no Location header, which cannot be followed.
                case Behaviour::RedirectWithoutLocation: return FakeReply::Text(302, "");
                // Ok falls to the default and answers 200 with a page body.
                default: return FakeReply::Text(200, "pagina di accesso");
            }
        });
        name = server->HostPort();
    }
    // Only requests on "/" are counted, so a redirect hop to "/ok" or "/missing" does not add to a
    // host's probes.
    int probes() const { return server ? server->Count("/") : 0; }

    std::unique_ptr<FakeHttpServer> server;
    std::string name;
};

struct SearchCase {
    const char* what;
    std::vector<Behaviour> hosts;
    int found;                 // index of the host returned; -1: none answers
    std::vector<int> probes;   // requests each fake server saw on "/"
};

TEST(FindFirstResponsive, ReturnsTheFirstHostThatEndsWith200) {
    using enum Behaviour;
    // "redirect ending at 200" records one probe on "/" because the follow-up goes to "/ok". A 204
    // or a redirect ending at 404 does not count as responsive, and the next host is tried.
    const std::vector<SearchCase> cases = {
        {"refused, then 200", {Refuses, Ok}, 1, {0, 1}},
        {"503, then 200", {Fails503, Ok}, 1, {1, 1}},
        {"redirect ending at 200", {RedirectToOk, Ok}, 0, {1, 0}},
        {"redirect ending at 404, then 200", {RedirectToMissing, Ok}, 1, {1, 1}},
        {"204, then 200", {NoContent, Ok}, 1, {1, 1}},
        {"302 without a location, then 200", {RedirectWithoutLocation, Ok}, 1, {1, 1}},
        {"first of several that answer", {Ok, Ok, Ok, Ok}, 0, {1, 0, 0, 0}},
        {"the last of four", {Refuses, Fails503, NoContent, Ok}, 3, {0, 1, 1, 1}},
        {"none answers", {Refuses, Fails503, RedirectToMissing, NoContent}, -1, {0, 1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<FakeHost>> fakes;
        std::vector<std::string> names;
        for (auto behaviour : c.hosts) {
            fakes.push_back(std::make_unique<FakeHost>(behaviour));
            names.push_back(fakes.back()->name);
        }
        // A table with the single code "fisc" mapped to the hosts of this case, in order.
        Hosts hosts({{"fisc", names}});
        auto host = hosts.FindFirstResponsive("fisc");
        if (c.found < 0) {
            ASSERT_FALSE(host);
            EXPECT_EQ(host.error().message, "nessun host risulta raggiungibile");
        } else {
            ASSERT_TRUE(host) << host.error().message;
            EXPECT_EQ(*host, names[c.found]);
        }
        // The probe counts show that hosts after the chosen one are never contacted.
        for (std::size_t i = 0; i < fakes.size(); ++i) EXPECT_EQ(fakes[i]->probes(), c.probes[i]) << "host " << i;
    }
}

TEST(FindFirstResponsive, EveryCallStartsAgainFromTheFirstHost) {
    FakeHost first(Behaviour::Ok), second(Behaviour::Ok);
    Hosts hosts({{"test", {first.name, second.name}}});
    // Nothing is remembered between calls: the second call probes the first host again, giving it
    // 2 requests while the second host gets none.
    EXPECT_EQ(hosts.FindFirstResponsive("test").value_or(""), first.name);
    EXPECT_EQ(hosts.FindFirstResponsive("test").value_or(""), first.name);
    EXPECT_EQ(first.probes(), 2);
    EXPECT_EQ(second.probes(), 0);
}

TEST(FindFirstResponsive, AnUnknownCodeFailsWithoutARequest) {
    FakeHost host(Behaviour::Ok);
    Hosts hosts({{"fisc", {host.name}}, {"nfis", {host.name}}, {"test", {host.name}}});
    // Codes match exactly, so wrong case, surrounding spaces, an empty code and an unknown code
    // all fail without sending any request; List fails with the same message.
    for (std::string code : {"FISC", "", "fisc ", " nfis", "Test", "prod"}) {
        auto found = hosts.FindFirstResponsive(code);
        ASSERT_FALSE(found) << code;
        EXPECT_EQ(found.error().message, "il codice di versione '" + code + "' non è valido");
        auto list = hosts.List(code);
        ASSERT_FALSE(list);
        EXPECT_EQ(list.error().message, found.error().message);
    }
    EXPECT_EQ(host.probes(), 0);
}

TEST(List, GivesTheCodesOwnListInProbeOrder) {
    const std::vector<std::string> test = {"svil", "test.nuvelstrak.example"};
    Hosts hosts({{"test", test}, {"fisc", {"a.nuvelstrak.example"}}});
    auto list = hosts.List("test");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->get(), test);
    // List returns a reference to the table's own vector, so two calls give the same address.
    EXPECT_EQ(&list->get(), &hosts.List("test")->get());  // the table's own, not a copy
    EXPECT_FALSE(hosts.haveVersion("fisc"));
}

TEST(Probe, NamesTheWholeUrlAndTheStatus) {
    FakeHost busy(Behaviour::Fails503), missing(Behaviour::RedirectToMissing);
    // probe returns an optional failure; value_or supplies a "none" error when the probe succeeds,
    // so the comparison fails visibly instead of dereferencing an empty value.
    EXPECT_EQ(Hosts::probe(busy.name).value_or(common::Error{"none"}).message,
              "l'host 'http://" + busy.name + "/' ha restituito l'errore 503");
    // After a redirect the text still names the URL that was asked for.
    EXPECT_EQ(Hosts::probe(missing.name).value_or(common::Error{"none"}).message,
              "l'host 'http://" + missing.name + "/' ha restituito l'errore 404");
    FakeHost refused(Behaviour::Refuses);
    auto failure = Hosts::probe(refused.name);
    ASSERT_TRUE(failure);
    // A refused connection gives a failure whose text is not the status-code form.
    EXPECT_EQ(failure->message.find("ha restituito"), std::string::npos) << failure->message;
}

}  // namespace
}  // namespace qel::hosts
