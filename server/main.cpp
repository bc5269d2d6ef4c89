// nimbrelle-server: receives shared formulas and publishes the update files.
#include "ShareServer.h"

#include <pthread.h>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

// Turns the command line into a ServerConfig, runs a ShareServer on a second thread and keeps the
// main thread waiting for a signal. Parsing starts from the ServerConfig defaults and stops at the
// first bad argument, which prints the usage text and exits with 2. After that, the signals must
// be blocked before the serving thread starts, and bind() must come before serve(). A termination
// signal and a serving thread that ends by itself both wake the same sigwait, so shutdown takes
// one path: stop, join, exit code.
const char* const kUsage =
    "usage: nimbrelle-server [--listen HOST:PORT] [--data DIR] [--cert FILE --key FILE] [--max-upload BYTES]\n"
    "                        [--max-connections N] [--max-per-address N] [--max-downloads N] [--max-uploads N]\n"
    "  --listen      address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
    "  --data        data folder: update files are served from DIR/update/, uploads stored in DIR/uploads/\n"
    "                (default: the current folder)\n"
    "  --cert/--key  PEM certificate and private key: serve HTTPS instead of HTTP\n"
    "  --max-upload  largest request body accepted, in bytes (default 20971520)\n"
    "  --max-connections  open connections at once (default 256)\n"
    "  --max-per-address  open connections at once from one client address (default 8)\n"
    "  --max-downloads    replies over 256 KiB being sent at once (default 16)\n"
    "  --max-uploads      uploads being received at once (default 16)\n";

// Takes 1 to 999999. The six-digit bound keeps std::stoi from throwing on overflow, and the digit
// check rules out signs and spaces; "000" passes both but fails the final test.
bool ParseCount(const std::string& value, int& count) {
  if (value.empty() || value.size() > 6 || value.find_first_not_of("0123456789") != std::string::npos) return false;
  count = std::stoi(value);
  return count > 0;
}

// Splits at the last colon, so an IPv6 host keeps its own: "[::1]:8080" gives host "::1" and port
// 8080. An empty host or port is refused, and config is written only once both parts have passed.
bool ParseListen(const std::string& text, ServerConfig& config) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string host = text.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = text.substr(colon + 1);
  // Five digits can still be as much as 99999, which std::stoi takes without overflow; the range
  // test below then refuses it.
  if (port.empty() || port.find_first_not_of("0123456789") != std::string::npos || port.size() > 5) return false;
  const int value = std::stoi(port);
  if (value > 65535) return false;
  config.host = host;
  config.port = value;
  return true;
}

bool ParseArguments(int argc, char** argv, ServerConfig& config) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "--help" || option == "-h") {
      std::cout << kUsage;
      std::exit(0);
    }
    // Every option other than help takes a value, so help is handled first; a last option with
    // nothing after it is an error.
    if (i + 1 >= argc) return false;
    const std::string value = argv[++i];
    if (option == "--listen") {
      if (!ParseListen(value, config)) return false;
    } else if (option == "--data") {
      config.data = value;
    } else if (option == "--cert") {
      config.certFile = value;
    } else if (option == "--key") {
      config.keyFile = value;
    } else if (option == "--max-upload") {
      // Fifteen digits always fit std::stoull, so it cannot throw here.
      if (value.empty() || value.find_first_not_of("0123456789") != std::string::npos || value.size() > 15)
        return false;
      config.maxUpload = std::stoull(value);
      if (config.maxUpload == 0) return false;
    } else if (option == "--max-connections") {
      if (!ParseCount(value, config.maxConnections)) return false;
    } else if (option == "--max-per-address") {
      if (!ParseCount(value, config.maxPerAddress)) return false;
    } else if (option == "--max-downloads") {
      if (!ParseCount(value, config.maxDownloads)) return false;
    } else if (option == "--max-uploads") {
      if (!ParseCount(value, config.maxUploads)) return false;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  ServerConfig config;
  if (!ParseArguments(argc, argv, config)) {
    std::cerr << kUsage;
    return 2;
  }

  // The signals are taken by sigwait below, in this thread only: the
  // serving threads inherit the blocked mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGUSR1);  // the serving thread ended by itself
  // Without the block, SIGTERM, SIGINT or SIGUSR1 would end the process by default action.
  // Blocked, one that arrives before sigwait is reached stays pending and is taken there.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // A client that goes away mid-reply must not end the server.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    ShareServer server(config);
    server.log = [](const std::string& line) { std::cout << line << std::endl; };
    // The returned port is the one to print, since config.port may be 0.
    const int port = server.bind();
    const char* scheme = config.certFile.empty() ? "http" : "https";
    std::cout << "nimbrelle-server: listening on " << scheme << "://" << config.host << ':' << port << ", data "
              << config.data.string() << std::endl;

    bool served = true;
    std::thread serving([&] {
      served = server.serve();
      // Also sent after a stop() requested by signal; it then just stays pending, as nobody waits
      // any more.
      kill(getpid(), SIGUSR1);
    });
    int signal = 0;
    sigwait(&signals, &signal);
    server.stop();
    serving.join();
    // The join makes served readable here without a lock. After SIGTERM or SIGINT its value is
    // ignored and the exit code is 0.
    if (signal == SIGUSR1 && !served) {
      std::cerr << "nimbrelle-server: serving failed" << std::endl;
      return 1;
    }
    std::cout << "nimbrelle-server: stopped" << std::endl;
    return 0;
  } catch (const std::exception& e) {
    std::cerr << "nimbrelle-server: " << e.what() << std::endl;
    return 1;
  }
}
