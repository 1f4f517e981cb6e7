"""The watchdog pings come from the event loop, which a database attach never holds: while one hangs on
the build thread (a peer at the Firebird port, DEDAR_FB_PORT, that accepts and never answers) the pings
go on and the page server answers; once the peer lets go, the attach fails and the program runs on. The
program runs without writable code pages, as the unit has it, so the Firebird client is loaded and
attaches under that too. That pings stop when the event loop itself is held shows under a real systemd
(tests/packaging/container_test.py)."""

import socket
import time
import unittest
import urllib.request

from program_world import WAIT, NotifySocket, ProgramWorld

WATCHDOG_USEC = 300_000
HOLD = 2.0


class WatchdogHoldTest(unittest.TestCase):
    def test_pings_go_on_while_the_database_attach_hangs(self):
        stall = socket.socket()
        stall.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        stall.bind(("127.0.0.1", 0))
        stall.listen(1)
        world = ProgramWorld()
        notify = NotifySocket(world.temp.name, abstract=False)
        try:
            # The program reaches the database server on DEDAR_FB_PORT: here the peer that never answers.
            world.start({"NOTIFY_SOCKET": notify.address, "WATCHDOG_USEC": str(WATCHDOG_USEC),
                         "DEDAR_FB_PORT": str(stall.getsockname()[1])},
                        no_writable_code=True)
            notify.wait_for(lambda m: "READY=1" in m.split("\n"))
            notify.wait_for(lambda m: m == "WATCHDOG=1")
            world.accept_link()
            # The password goes scrambled with the default key.
            password = bytes(c ^ 0xA5 for c in b"secret")
            world.send(b"KONFIG|DBPATH|127.0.0.1|/nowhere/dispatch.fdb", b"KONFIG|DBACCOUNT|dedar|" + password)
            stall.settimeout(WAIT)
            held, _ = stall.accept()
            held_at = time.monotonic()

            # The page server answers while the attach hangs.
            with urllib.request.urlopen(f"http://127.0.0.1:{world.http_port}/.dedar/status", timeout=5) as r:
                self.assertEqual(r.status, 200)
            while time.monotonic() - held_at < HOLD:
                notify.receive(0.1)
            released_at = time.monotonic()
            held.close()
            stall.close()

            pings = [t for t, m in notify.messages if m == "WATCHDOG=1" and held_at <= t <= released_at]
            gaps = [b - a for a, b in zip([held_at] + pings, pings + [released_at])]
            print(f"longest gap between pings while the attach hung: {max(gaps) * 1000:.0f} ms")
            self.assertGreaterEqual(len(pings), 2 * int(HOLD / (WATCHDOG_USEC / 1e6)) - 2, notify.messages)
            self.assertLess(max(gaps), WATCHDOG_USEC / 1e6, notify.messages)

            world.process.send_signal(15)
            notify.wait_for(lambda m: m == "STOPPING=1")
            self.assertEqual(world.process.wait(WAIT), 0, world.log_text())
        except BaseException:
            print(world.log_text())
            raise
        finally:
            notify.close()
            world.close()
            stall.close()


if __name__ == "__main__":
    unittest.main()
