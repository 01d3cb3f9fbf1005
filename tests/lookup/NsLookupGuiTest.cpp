// The NSLookup page against the machine's own resolver. The test runs in a
// network namespace whose resolver is 127.0.0.1, so names are answered from
// the test's hosts file (tests/support/hosts) and every other name fails
// here without leaving the machine.
#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/textctrl.h>
#include <wx/tokenzr.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lookup/NsLookupPage.h"
#include "tests/support/GuiTest.h"
#include "tests/support/Shell.h"

namespace {

std::vector<std::string> Lines(const wxString& text) {
    std::vector<std::string> lines;
    std::istringstream in(std::string(text.utf8_str()));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// Types text into the field, presses Lookup and waits for the report.
std::vector<std::string> Lookup(const wxString& text) {
    guitest::Page<NsLookupPage>()->AddressField()->SetValue(text);
    guitest::Click(guitest::Page<NsLookupPage>()->LookupButton());
    EXPECT_FALSE(guitest::Page<NsLookupPage>()->LookupButton()->IsEnabled());
    EXPECT_TRUE(guitest::WaitUntil([] { return guitest::Page<NsLookupPage>()->LookupButton()->IsEnabled(); }, 15000));
    EXPECT_TRUE(guitest::WaitForOperations());
    return Lines(guitest::Page<NsLookupPage>()->Output()->GetValue());
}

// The block of "  (x)" lines under a heading.
std::vector<std::string> Block(const std::vector<std::string>& lines, const std::string& heading) {
    std::vector<std::string> items;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] != heading) continue;
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("  (", 0) == 0; ++j)
            items.push_back(lines[j].substr(3, lines[j].size() - 4));
    }
    return items;
}

// The addresses getent ahosts gives for a name: its IPv4 ones, then its
// IPv6 ones, each family sorted (the page lists each as the resolver
// answers).
std::vector<std::string> AddressesOf(const std::string& name) {
    std::set<std::string> v4, v6;
    for (const std::string& w : Words(testsupport::ShellOutput("getent ahosts " + name + " | awk '{print $1}'")))
        (w.find(':') == std::string::npos ? v4 : v6).insert(w);
    std::vector<std::string> all(v4.begin(), v4.end());
    all.insert(all.end(), v6.begin(), v6.end());
    return all;
}

// The same, of the page's list.
std::vector<std::string> SortedByFamily(std::vector<std::string> addresses) {
    std::stable_partition(addresses.begin(), addresses.end(),
                          [](const std::string& a) { return a.find(':') == std::string::npos; });
    auto six = std::find_if(addresses.begin(), addresses.end(),
                            [](const std::string& a) { return a.find(':') != std::string::npos; });
    std::sort(addresses.begin(), six);
    std::sort(six, addresses.end());
    return addresses;
}

}  // namespace

TEST(NsLookupPage, NameBranchAgreesWithGetent) {
    std::vector<std::string> lines = Lookup("localhost");
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ("Checking...", lines[0]);
    EXPECT_EQ("Resolving Hostname [localhost] ...", lines[1]);
    EXPECT_EQ("", lines[2]);
    EXPECT_EQ("Address Type:", lines[3]);
    EXPECT_EQ("  (AF_INET) (4Bytes)", lines[4]);
    EXPECT_EQ("", lines[5]);
    EXPECT_EQ("Hostname:", lines[6]);
    EXPECT_EQ("---------- Done!", lines.back());
    EXPECT_EQ("", lines[lines.size() - 2]);

    // getent hosts: "address name aliases..."; getent ahosts: the addresses
    // (its IPv4 ones; ahostsv4 asks with AI_ADDRCONFIG, which finds no
    // configured IPv4 in a namespace that has only a loopback).
    std::vector<std::string> hosts = Words(testsupport::ShellOutput("getent hosts localhost | head -n1"));
    ASSERT_GE(hosts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>{hosts[1]}, Block(lines, "Hostname:"));
    std::vector<std::string> aliases(hosts.begin() + 2, hosts.end());
    EXPECT_EQ(aliases, Block(lines, "Alias(es):"));
    if (aliases.empty()) {
        for (const std::string& l : lines) EXPECT_NE("Alias(es):", l);
    }
    // The IPv4 addresses, then the IPv6 ones (getent ahosts lists both).
    const std::vector<std::string> listed = Block(lines, "IP Address(es):");
    EXPECT_EQ(AddressesOf("localhost"), SortedByFamily(listed));
    // No IPv6 address before an IPv4 one.
    EXPECT_EQ(SortedByFamily(listed).front(), listed.front());
}

TEST(NsLookupPage, AddressBranchNamesTheLocalHost) {
    std::vector<std::string> lines = Lookup("127.0.0.1");
    ASSERT_GE(lines.size(), 13u);
    EXPECT_EQ("Resolving IP Address [127.0.0.1] ...", lines[1]);
    EXPECT_EQ("  (AF_INET) (4Bytes)", lines[4]);
    std::vector<std::string> hosts = Words(testsupport::ShellOutput("getent hosts 127.0.0.1 | head -n1"));
    ASSERT_GE(hosts.size(), 2u);
    EXPECT_EQ(std::vector<std::string>{hosts[1]}, Block(lines, "Hostname:"));
    EXPECT_EQ(std::vector<std::string>{"127.0.0.1"}, Block(lines, "IP Address(es):"));
    EXPECT_EQ("---------- Done!", lines.back());
}

TEST(NsLookupPage, FailuresEndWithTheFailureLine) {
    struct Case {
        wxString text;
        const char* resolving;
    } cases[] = {
        {"no-such-host.invalid", "Resolving Hostname [no-such-host.invalid] ..."},
        {"1abc.invalid", "Resolving IP Address [1abc.invalid] ..."},
        {" localhost", "Resolving IP Address [ localhost] ..."},
        {"", "Resolving IP Address [] ..."},
        {"255.255.255.255", "Resolving IP Address [255.255.255.255] ..."},
        {"host with blanks", "Resolving Hostname [host with blanks] ..."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> lines = Lookup(c.text);
        ASSERT_EQ(3u, lines.size()) << c.text;
        EXPECT_EQ("Checking...", lines[0]);
        EXPECT_EQ(c.resolving, lines[1]);
        EXPECT_EQ("DNS Lookup failed!", lines[2]);
        EXPECT_TRUE(guitest::Page<NsLookupPage>()->LookupButton()->IsEnabled());
    }
}

TEST(NsLookupPage, FieldHoldsAtMost200Characters) {
    wxTextCtrl* field = guitest::Page<NsLookupPage>()->AddressField();
    field->SetValue("");
    // Typed one key at a time: the field refuses what goes past 200.
    for (int i = 0; i < 250; ++i) field->WriteText(i < 200 ? "a" : "b");
    EXPECT_EQ(wxString('a', 200), field->GetValue());
    std::vector<std::string> lines = Lookup(field->GetValue());
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ("Resolving Hostname [" + std::string(200, 'a') + "] ...", lines[1]);
    EXPECT_EQ("DNS Lookup failed!", lines[2]);
}

TEST(NsLookupPage, TwoQuickClicksGiveOneReport) {
    guitest::Page<NsLookupPage>()->AddressField()->SetValue("localhost");
    guitest::Click(guitest::Page<NsLookupPage>()->LookupButton());
    guitest::Click(guitest::Page<NsLookupPage>()->LookupButton());
    ASSERT_TRUE(guitest::WaitUntil([] { return guitest::Page<NsLookupPage>()->LookupButton()->IsEnabled(); }, 15000));
    ASSERT_TRUE(guitest::WaitForOperations());
    std::vector<std::string> lines = Lines(guitest::Page<NsLookupPage>()->Output()->GetValue());
    int checking = 0, done = 0;
    for (const std::string& l : lines) {
        checking += l == "Checking...";
        done += l == "---------- Done!";
    }
    EXPECT_EQ(1, checking);
    EXPECT_EQ(1, done);
}

// A name with addresses of both families lists its IPv6 ones after its IPv4
// ones, in the IPv4 report; a name with IPv6 addresses only is reported from
// its IPv6 entry. getent judges names, aliases and addresses.
TEST(NsLookupPage, NamesOfBothFamiliesAgreeWithGetent) {
    struct Case {
        std::string name, type;
    } cases[] = {
        {"both.tarvelo.test", "  (AF_INET) (4Bytes)"},
        {"six.tarvelo.test", "  (AF_INET6) (16Bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines = Lookup(c.name);
        ASSERT_GE(lines.size(), 13u);
        EXPECT_EQ("Resolving Hostname [" + c.name + "] ...", lines[1]);
        EXPECT_EQ(c.type, lines[4]);
        std::vector<std::string> hosts = Words(testsupport::ShellOutput("getent hosts " + c.name + " | head -n1"));
        ASSERT_GE(hosts.size(), 2u);
        EXPECT_EQ(std::vector<std::string>{hosts[1]}, Block(lines, "Hostname:"));
        EXPECT_EQ(std::vector<std::string>(hosts.begin() + 2, hosts.end()), Block(lines, "Alias(es):"));
        const std::vector<std::string> listed = Block(lines, "IP Address(es):");
        EXPECT_EQ(AddressesOf(c.name), listed);
        EXPECT_EQ("---------- Done!", lines.back());
    }
}

// An IPv6 address is looked up in reverse, whatever its first character
// and with or without brackets: its name as getent gives it, the IPv6
// type, the address in its standard form. One without a name fails.
TEST(NsLookupPage, ReverseLookupOfIpv6Addresses) {
    std::vector<std::string> hosts = Words(testsupport::ShellOutput("getent hosts fd00:7a::2 | head -n1"));
    ASSERT_GE(hosts.size(), 2u);
    for (const char* typed : {"fd00:7a::2", "[fd00:7a::2]", "FD00:7A:0:0:0:0:0:2"}) {
        SCOPED_TRACE(typed);
        std::vector<std::string> lines = Lookup(typed);
        ASSERT_GE(lines.size(), 13u);
        EXPECT_EQ(std::string("Resolving IP Address [") + typed + "] ...", lines[1]);
        EXPECT_EQ("  (AF_INET6) (16Bytes)", lines[4]);
        EXPECT_EQ(std::vector<std::string>{hosts[1]}, Block(lines, "Hostname:"));
        EXPECT_EQ(std::vector<std::string>{"fd00:7a::2"}, Block(lines, "IP Address(es):"));
        EXPECT_EQ("---------- Done!", lines.back());
    }
    for (const char* typed : {"2001:db8::5", "fe80::1"}) {
        SCOPED_TRACE(typed);
        std::vector<std::string> lines = Lookup(typed);
        ASSERT_EQ(3u, lines.size());
        EXPECT_EQ(std::string("Resolving IP Address [") + typed + "] ...", lines[1]);
        EXPECT_EQ("DNS Lookup failed!", lines[2]);
    }
}
