// A player process for tests that kill a client: connects, joins or creates
// the named room, prints "joined" and then services its client until killed.
//   eb_mp_test_peer URL USER TOKEN ROOM NICKNAME
#include <cstdio>
#include <thread>

#include "tests/clients/multiplayer/mp_test_util.h"

int main(int argc, char** argv) {
    if (argc != 6) return 2;
    eb::test::TestPlayer p(argv[1], argv[2], argv[3], argv[5]);
    if (!p.connect()) return 1;
    if (!p.client.joinOrCreateRoom(argv[4], eb::test::tableRoom(1))) return 1;
    if (!eb::test::pumpUntil({&p}, [&] { return p.client.inRoom(); })) return 1;
    std::printf("joined\n");
    std::fflush(stdout);
    while (true) {
        p.client.service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
