"""The server build under a service manager: READY=1 once start-up has run (page server listening, link
attempted), WATCHDOG=1 at half of WATCHDOG_USEC, STATUS= with the link state and the page server's
failure when it cannot listen, STOPPING=1 at SIGTERM; NOTIFY_SOCKET as a path and in the abstract
namespace."""

import socket
import time
import unittest

from program_world import WAIT, NotifySocket, ProgramWorld

WATCHDOG_USEC = 200_000


class ServiceNotifyTest(unittest.TestCase):
    def test_ready_watchdog_status_and_stopping(self):
        for abstract in (False, True):
            with self.subTest(abstract=abstract):
                world = ProgramWorld()
                notify = NotifySocket(world.temp.name, abstract)
                try:
                    world.start({"NOTIFY_SOCKET": notify.address, "WATCHDOG_USEC": str(WATCHDOG_USEC)})
                    _, ready = notify.wait_for(lambda m: "READY=1" in m.split("\n"))
                    self.assertIn("STATUS=Disconnected", ready.split("\n"))
                    # Start-up has run: the page server listens and the link has been asked for.
                    socket.create_connection(("127.0.0.1", world.http_port), timeout=1).close()
                    world.dispatch.settimeout(1)
                    world.link, _ = world.dispatch.accept()
                    notify.wait_for(lambda m: m == "STATUS=Connecting...")

                    start = time.monotonic()
                    while time.monotonic() - start < 1.0:
                        notify.receive(0.1)
                    pings = [t for t, m in notify.messages if m == "WATCHDOG=1" and t >= start]
                    # One every 100 ms; a loaded machine may skip a few.
                    self.assertGreaterEqual(len(pings), 5, notify.messages)

                    world.process.send_signal(15)
                    notify.wait_for(lambda m: m == "STOPPING=1")
                    self.assertEqual(world.process.wait(WAIT), 0, world.log_text())
                finally:
                    notify.close()
                    world.close()

    def test_a_page_server_that_cannot_listen_is_reported_down(self):
        world = ProgramWorld()
        notify = NotifySocket(world.temp.name, abstract=False)
        holder = socket.socket()
        try:
            holder.bind(("0.0.0.0", world.http_port))
            holder.listen(1)
            world.start({"NOTIFY_SOCKET": notify.address})
            _, ready = notify.wait_for(lambda m: "READY=1" in m.split("\n"))
            why = (f"Port {world.http_port} kann nicht belegt werden: Address already in use"
                   " (hmtl.ini, [Einstellungen] HTTP-Port)")
            self.assertIn(f"STATUS=Disconnected; HTTP server down: {why}", ready.split("\n"))
            world.accept_link()
            notify.wait_for(lambda m: m == f"STATUS=Connecting...; HTTP server down: {why}")
            # It runs on, with the link, as the window does.
            self.assertEqual(world.stop(), 0, world.log_text())
            log = world.log_text()
            self.assertIn(f"ERROR http: {why}", log)
            self.assertIn(f"HTTP server down ({why}), pages in", log)
        finally:
            holder.close()
            notify.close()
            world.close()

    def test_without_notify_socket_the_program_runs_as_ever(self):
        world = ProgramWorld()
        try:
            world.start({"WATCHDOG_USEC": str(WATCHDOG_USEC)})
            world.accept_link()
            self.assertEqual(world.stop(), 0, world.log_text())
        finally:
            world.close()


if __name__ == "__main__":
    unittest.main()
