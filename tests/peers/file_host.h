#pragma once
// A file host for a TestServer route: serves one blob (a file on disk or pattern bytes) the way
// the launcher's file host does, with byte ranges for resumed downloads:
//   no "Range" header, or any other form than "bytes=N-"   200 with the whole blob (a server
//                                                          may ignore ranges it does not serve);
//   "Range: bytes=N-" with N < size                        206, "Content-Range: bytes
//                                                          N-{size-1}/{size}" and the rest;
//   "Range: bytes=N-M" with N <= M, N < size               206 with bytes N to min(M, size-1);
//   N >= size                                             416, "Content-Range: bytes */{size}";
//   the file missing                                      404.
// Any other form (suffix or several ranges, garbage) is ignored: 200 with the whole blob.
// Every answer carries "Accept-Ranges: bytes" (except with Ranges::ignored, which always answers
// 200 with the whole blob). The blob's stream shape applies to each answer's own body: a cut or
// a stall after K bytes counts from the first byte that answer sends. The Range header of each
// request is in the server's records (RecordedRequest::header("range")).
#include "test_server.h"

namespace morvala::test {

enum class Ranges { honoured, ignored };

// Use with TestServer::on("GET", path, file_host(...)). `blob.from` is set per answer.
Handler file_host(Stream blob, Ranges ranges = Ranges::honoured);

}  // namespace morvala::test
