// What an ordinary user gets: a child of the test drops root and reads the
// tables, then tries to kill a root process and cut a root connection.
#include <gtest/gtest.h>

#include <grp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>

#include "procnet/EndpointTable.h"
#include "tests/procnet/ProcnetTestSupport.h"

using namespace procnettest;

namespace {
constexpr uid_t kNobody = 65534;

// Runs check as user nobody in a child; returns what it reported (empty
// when every check held).
std::string AsNobody(std::initializer_list<int> closeFirst, const std::function<std::string()>& check) {
    int out[2];
    if (pipe(out) != 0) return "pipe";
    pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        // Descriptors inherited from the test would make this child an
        // owner of root's sockets.
        for (int fd : closeFirst) close(fd);
        std::string failures;
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            failures = "cannot drop root";
        else
            failures = check();
        if (write(out[1], failures.data(), failures.size()) < 0) _exit(2);
        _exit(0);
    }
    close(out[1]);
    std::string report;
    char buf[512];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0) report.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += " child did not end cleanly";
    return report;
}
}  // namespace

TEST(OrdinaryUser, ListsWhatLinuxShowsAndIsRefusedTheRest) {
    ASSERT_EQ(getuid(), 0u) << "this test drops root itself";
    pid_t rootChild = Spawn({"/bin/sleep", "30"});
    uint16_t port;
    int listener = Listen("127.0.0.1", &port);
    int client, server;
    Connect(listener, "127.0.0.1", port, &client, &server);
    const uint16_t clientPort = LocalPort(client);

    std::string report = AsNobody({listener, client, server}, [&]() -> std::string {
        std::string f;
        ProcessTable processes;
        processes.Refresh();
        const ProcessRecord* root = processes.Find(rootChild);
        const ProcessRecord* self = processes.Find(getpid());
        if (processes.Records().size() < 3) f += " process list nearly empty;";
        if (!root) f += " root's process missing;";
        else if (!root->path.empty() || root->imageSize != 0) f += " root's path readable;";
        if (!self || self->path.empty() || self->imageSize == 0) f += " own path missing;";
        if (root && KillProcess(root->pid, root->startTime) != SignalOutcome::NotPermitted)
            f += " kill not refused;";

        EndpointTable endpoints;
        endpoints.Refresh();
        const EndpointRecord* connection = nullptr;
        for (const EndpointRecord& r : endpoints.Records())
            if (r.protocol == EndpointRecord::kTcp && r.localPort == clientPort) connection = &r;
        if (!connection) {
            f += " root's connection not listed;";
        } else {
            if (connection->pid != EndpointRecord::kNoOwner) f += " owner of root's socket shown;";
            if (CutConnection(*connection) != CutOutcome::NotPermitted) f += " cut not refused;";
        }
        return f;
    });
    EXPECT_EQ(report, "");

    // Both survived the attempts.
    EXPECT_EQ(kill(rootChild, 0), 0);
    EXPECT_EQ(send(client, "x", 1, MSG_NOSIGNAL), 1);
    char c = 0;
    EXPECT_EQ(recv(server, &c, 1, 0), 1);
    Stop(rootChild);
    for (int fd : {listener, client, server}) close(fd);
}

// As nobody, root's sockets have no owner that can be read; with two
// time-wait sockets and a connection whose two ends nobody holds, every
// endpoint ss lists is a record of its own, found by its own key.
TEST(OrdinaryUser, EveryEndpointIsItsOwnRowWithoutOwners) {
    ASSERT_EQ(getuid(), 0u) << "this test drops root itself";
    uint16_t port[5];
    const int rootSockets[5] = {Listen("127.0.0.1", &port[0]), Listen("::1", &port[1]), Listen("0.0.0.0", &port[2]),
                                BindUdp("127.0.0.1", &port[3]), BindUdp("::1", &port[4])};
    for (int i = 0; i < 2; ++i) {
        int client, server;
        Connect(rootSockets[0], "127.0.0.1", port[0], &client, &server);
        close(client);  // the client closes first and ends in time-wait
        close(server);
    }

    std::string report = AsNobody({rootSockets[0], rootSockets[1], rootSockets[2], rootSockets[3], rootSockets[4]},
                                  [&]() -> std::string {
        std::string f;
        uint16_t own;
        int listener = Listen("127.0.0.1", &own), client, server;
        Connect(listener, "127.0.0.1", own, &client, &server);
        EndpointTable table;
        table.Refresh();
        std::multiset<ShownEndpoint> mine;
        size_t unowned = 0, timeWaits = 0;
        for (const EndpointRecord& r : table.Records()) {
            mine.emplace(r.protocol == EndpointRecord::kUdp ? "udp" : "tcp", TcpStateName(r.state),
                         FormatLocalEnd(r), FormatRemoteEnd(r), -1L);
            if (table.FindByKey(KeyOf(r)) != &r) f += " " + FormatLocalEnd(r) + " shares a key;";
            unowned += r.pid == EndpointRecord::kNoOwner;
            timeWaits += r.state == 11;
        }
        if (mine != SsEndpoints(false)) f += " not what ss lists;";
        if (unowned < 7) f += " root's sockets and time-waits not all without owner;";
        if (timeWaits < 2) f += " time-waits missing;";
        for (int fd : {listener, client, server}) close(fd);
        return f;
    });
    EXPECT_EQ(report, "");
    for (int fd : rootSockets) close(fd);
}
