#pragma once
// A small HTTP server of the tests on 127.0.0.1 (a port of its own): each request is answered with
// the bytes a script gives for it (its number from 0 and the request text), after which the
// connection is closed; an answer may also go on with a header that never ends. Everything is
// bounded: the server stops with the fixture, and no wait lasts past its limit.
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/socket.h"

namespace kvz::test {

struct HttpAnswer {
  std::string bytes;
  bool endlessHeader = false;  // after the bytes, header text without a line end until the client leaves
};

class HttpServer {
 public:
  using Script = std::function<HttpAnswer(int index, const std::string& request)>;

  explicit HttpServer(Script script) : script_(std::move(script)) {
    listener_ = platform::OpenTcpSocket();
    platform::NetAddress local{0x7F000001u, 0};
    if (listener_ == platform::kNoSocket || !platform::BindSocket(listener_, local) ||
        !platform::ListenSocket(listener_, 8) || !platform::LocalAddress(listener_, &local))
      return;
    port_ = local.port;
    thread_ = std::thread([this] { Run(); });
  }
  ~HttpServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ != platform::kNoSocket) platform::CloseSocket(listener_);
  }
  int port() const { return port_; }
  std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
  std::vector<std::string> requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
  }

  // A whole answer: status, Content-Length and the body.
  static std::string Ok(const std::string& body, int status = 200, const std::string& extra = "") {
    const char* reason = status == 200 ? "OK" : status == 206 ? "Partial Content" : "Other";
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
  }

 private:
  void Serve(int socket, int index) {
    std::string request;
    char buffer[2048];
    const uint32_t begin = platform::TimeMs();
    while (request.find("\r\n\r\n") == std::string::npos && !stop_ && platform::TimeMs() - begin < 5000) {
      const int n = platform::ReceiveBytes(socket, buffer, sizeof buffer);
      if (n > 0) request.append(buffer, size_t(n));
      else if (n == 0) break;
      else platform::SleepMs(1);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      requests_.push_back(request);
    }
    const HttpAnswer a = script_(index, request);
    Send(socket, a.bytes);
    if (a.endlessHeader) {
      const std::string filler(1024, 'x');
      // Until the client gives up (it is bounded by its own header limit) or 8 MB went.
      for (int i = 0; i < 8192 && !stop_; ++i)
        if (!Send(socket, filler)) break;
    }
    platform::CloseSocket(socket);
  }
  bool Send(int socket, const std::string& bytes) {
    size_t sent = 0;
    const uint32_t begin = platform::TimeMs();
    while (sent < bytes.size() && !stop_ && platform::TimeMs() - begin < 5000) {
      const int n = platform::SendBytes(socket, bytes.data() + sent, int(bytes.size() - sent));
      if (n > 0) sent += size_t(n);
      else if (platform::LastSocketError() == platform::SocketError::kWouldBlock) platform::SleepMs(1);
      else return false;
    }
    return sent == bytes.size();
  }
  void Run() {
    int index = 0;
    // The whole server lives at most a minute.
    const uint32_t begin = platform::TimeMs();
    while (!stop_ && platform::TimeMs() - begin < 60000) {
      platform::NetAddress peer;
      const int s = platform::AcceptSocket(listener_, &peer);
      if (s == platform::kNoSocket) {
        platform::SleepMs(1);
        continue;
      }
      Serve(s, index++);
    }
  }

  Script script_;
  int listener_ = platform::kNoSocket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> requests_;
};

}  // namespace kvz::test
