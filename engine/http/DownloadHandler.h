#pragma once
// Where a web request puts the body it receives. The request calls these hooks in this order:
// Begin once when the answer's status is known (before the first byte), Receive per chunk, then
// either Finish (the transfer succeeded) or Abandon (it failed, was aborted or disposed). A
// handler serves one request.
//
// Threads: Finish and Abandon always run on the main thread. Begin and Receive do too, unless the
// handler says it receives off the main thread: a network transfer then runs on the transfer
// thread (CurlDriver.h), which calls Begin and Receive there, so a body's bytes move and reach
// their file between frames and never cost the main thread. Such a handler must not touch
// main-thread state from Begin or Receive; the request serialises those calls with its own
// Abort and Dispose, so once Dispose returns neither is running or called again.
//
// Only bodies of 2xx answers reach a handler unless it keeps error bodies (the memory handler
// does, so the server's error page can be read). A ranged request ("Range: bytes=N-") is only
// handed on as a continuation when the server answered 206 with a Content-Range starting at N;
// a 200 arrives with restart set, meaning "this is the whole resource from byte 0", and the
// handler must drop what it held rather than append.
#include <cstddef>
#include <cstdint>
#include <string>

namespace engine {

class WebRequest;

struct ResponseStart {
    long status = 0;
    int64_t contentLength = -1;  // body bytes announced by this answer; -1 when not announced
    int64_t firstByte = 0;       // offset in the resource of the first body byte
    bool restart = false;        // a ranged request was answered with the whole resource
};

class DownloadHandler {
public:
    virtual ~DownloadHandler() = default;

protected:
    friend class WebRequest;
    virtual bool KeepsErrorBodies() const { return false; }
    // Asked once, when the request is sent.
    virtual bool ReceivesOffMainThread() const { return false; }
    // An empty result accepts the body; otherwise the text ends the request as a data
    // processing error and nothing more reaches the handler.
    virtual std::string Begin(const ResponseStart& start) = 0;
    virtual std::string Receive(const char* data, size_t size) = 0;
    virtual std::string Finish() = 0;
    virtual void Abandon() {}
};

}  // namespace engine
