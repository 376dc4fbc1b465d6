// The HTTP agent on libcurl (OpenSSL flavour).
//
// Each request runs on a transfer: an easy handle inside a multi handle of its own, driven by a
// poll loop on the calling thread. The loop is what makes a stop request immediate (the stop
// callback wakes the poll) and what enforces the time allowed between two reads. Transfers are
// pooled: a multi handle keeps its connection cache between requests, and libcurl does not
// support one connection cache shared by concurrently running threads, so the pool is what makes
// reuse safe. Name lookups and TLS sessions live in one share handle for all transfers.
#include <curl/curl.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "platform/http_agent.h"

namespace morvala {

namespace {

using std::chrono::milliseconds;
using std::chrono::steady_clock;

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n";
  const auto start = text.find_first_not_of(kSpace);
  // Text of nothing but spaces ends here, so the search from the end below is sure to find a
  // character. For " 42\r\n" the start is 1 and the last is 2, giving length 2.
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kSpace) - start + 1);
}

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// One pooled transfer: an easy handle and the multi handle that drives it and keeps its
// connections.
struct Transfer {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  Transfer() : multi(curl_multi_init()), easy(curl_easy_init()) {}
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  // The easy handle goes first: libcurl asks for easy handles to be cleaned up before the multi
  // handle they were used with.
  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
  }
};

// What the callbacks of one request share with the loop.
struct Exchange {
  const HttpRequest& request;
  const HttpSink& sink;
  CURL* easy;
  HttpHeaders headers;  // of the latest answer (reset at each status line)
  bool head_delivered = false;
  bool sink_stopped = false;
  std::uint64_t sent = 0;
  // Moved forward by the header, body and upload callbacks, and read by run() to measure how long
  // the transfer has been idle.
  steady_clock::time_point last_activity = steady_clock::now();

  // Hands the head to the sink at most once and returns whether the transfer may go on. The
  // refusal is remembered, so later calls keep returning false without asking the sink again. It
  // is called at the first body piece, or after the transfer when no body came, and not at each
  // status line; that way the heads of followed redirects stay out of the sink.
  bool deliver_head() {
    if (head_delivered) return !sink_stopped;
    head_delivered = true;
    HttpHead head = make_head();
    if (sink.on_head && !sink.on_head(head)) sink_stopped = true;
    return !sink_stopped;
  }

  // Reads the status from the easy handle, which gives 0 while no status line has arrived;
  // stream() uses that 0 to tell a failure from an answer.
  HttpHead make_head() const {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    return HttpHead{static_cast<int>(status), headers};
  }
};

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string_view line(data, size * count);
  exchange.last_activity = steady_clock::now();
  if (line.starts_with("HTTP/")) {
    // A new status line starts another answer, for instance after a redirect, so the headers of
    // the previous one must not mix with it.
    exchange.headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string_view::npos) {
    // Only the first colon splits the line, so values that contain colons stay whole. The blank
    // line that ends the headers has no colon and is ignored.
    exchange.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                  std::string(trim(line.substr(colon + 1))));
  }
  // libcurl treats any other count as a failure and aborts the transfer.
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  exchange.last_activity = steady_clock::now();
  // The head always goes before the piece. Returning the error code makes libcurl end the
  // transfer, and sink_stopped later tells stream() that this was the sink's wish.
  if (!exchange.deliver_head()) return CURL_WRITEFUNC_ERROR;
  const std::string_view piece(data, size * count);
  if (exchange.sink.on_data && !exchange.sink.on_data(piece)) {
    exchange.sink_stopped = true;
    return CURL_WRITEFUNC_ERROR;
  }
  return size * count;
}

// Copies the next part of the body into libcurl's buffer. With a 100-byte body and a 64-byte
// buffer the calls return 64, 36 and then 0, which marks the end; the last call reports no
// progress. It is installed only when the request has a body, so the optional can be dereferenced.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
  auto& exchange = *static_cast<Exchange*>(user);
  const std::string& body = *exchange.request.body;
  const std::size_t n = std::min<std::size_t>(size * count, body.size() - exchange.sent);
  std::copy_n(body.data() + exchange.sent, n, buffer);
  exchange.sent += n;
  exchange.last_activity = steady_clock::now();
  if (exchange.request.on_upload && n > 0) exchange.request.on_upload(exchange.sent, body.size());
  return n;
}

// Lets libcurl rewind the body when it has to send it again, as after a redirect or an
// authentication round. An offset equal to the size is accepted and means nothing is left to send.
// After a rewind the progress passed to on_upload starts again from the new offset, so it can go
// backwards.
int on_seek(void* user, curl_off_t offset, int origin) {
  auto& exchange = *static_cast<Exchange*>(user);
  if (origin != SEEK_SET || offset < 0 ||
      static_cast<std::uint64_t>(offset) > exchange.request.body->size()) {
    return CURL_SEEKFUNC_CANTSEEK;
  }
  exchange.sent = static_cast<std::uint64_t>(offset);
  return CURL_SEEKFUNC_OK;
}

CURLcode on_tls_context(CURL*, void* ssl_ctx, void* trust) {
  apply_tls_trust(ssl_ctx, *static_cast<const TlsTrust*>(trust));
  return CURLE_OK;
}

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(HttpAgentSettings settings) : settings_(std::move(settings)) {
    static std::once_flag global;
    // The global set-up belongs to the process and not to an agent, so call_once runs it a single
    // time however many agents are made.
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
    // The lock callbacks get this pointer back to find the mutexes, so the agent must stay at the
    // same address for as long as the share handle exists.
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlAgent() override {
    // The pooled easy handles still refer to the share handle, and libcurl refuses to clean up a
    // share that is in use, so they have to go first.
    idle_.clear();
    curl_share_cleanup(share_);
  }

  HttpStreamOutcome stream(const HttpRequest& request, const HttpSink& sink) override {
    const std::optional<ProxyChoice> proxy =
        settings_.proxy ? settings_.proxy(request.url) : std::nullopt;
    if (proxy && proxy->invalid) {
      return std::unexpected(
          HttpFailure{.text = std::string(kProxyInvalid), .proxy_invalid = true});
    }
    std::unique_ptr<Transfer> transfer = take();
    if (!transfer->multi || !transfer->easy) {
      return std::unexpected(HttpFailure{"não foi possível preparar a conexão", false});
    }
    CURL* h = transfer->easy;
    curl_easy_reset(h);
    Exchange exchange{request, sink, h};

    Slist headers;
    for (const auto& [name, value] : request.headers) {
      headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    }
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(request.limits.connect.count()));
    if (request.limits.overall) {
      curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.limits.overall->count()));
    }
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    // The authorities come from apply_tls_trust alone, as for the websocket client.
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &on_tls_context);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &settings_.trust);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    // The rule alone decides: an empty proxy also keeps libcurl from reading the environment.
    // The user and password go on their own, never in the address, so no message of libcurl's
    // (which may quote the address) can carry them.
    curl_easy_setopt(h, CURLOPT_PROXY, proxy ? proxy_url(proxy->address).c_str() : "");
    if (proxy) {
      if (!proxy->address.user.empty() || !proxy->address.password.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, proxy->address.user.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, proxy->address.password.c_str());
      }
      curl_easy_setopt(h, CURLOPT_PROXYAUTH, CURLAUTH_ANY);
      curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &exchange);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &exchange);
    if (request.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POST, 1L);
    } else {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body) {
      if (request.method != "POST") curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
      curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
      curl_easy_setopt(h, CURLOPT_READDATA, &exchange);
      curl_easy_setopt(h, CURLOPT_SEEKFUNCTION, &on_seek);
      curl_easy_setopt(h, CURLOPT_SEEKDATA, &exchange);
    } else if (request.method == "POST") {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
    }

    const Outcome outcome = run(*transfer, request, exchange);
    long connect_status = 0;
    curl_easy_getinfo(h, CURLINFO_HTTP_CONNECTCODE, &connect_status);
    const HttpHead head = exchange.make_head();
    // A 407 from the proxy, to a tunnel or to a plain http request it would forward.
    if (proxy && (connect_status == 407 || head.status == 407)) {
      curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
      curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
      give_back(std::move(transfer));
      return std::unexpected(HttpFailure{std::string(kProxyAskedPassword), false, true});
    }
    if (head.status != 0) exchange.deliver_head();  // an empty body still shows its head

    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(transfer));

    std::string text;
    if (outcome.timed_out_between_reads) {
      text = "nenhum dado recebido em " + std::to_string(request.limits.between_reads->count()) +
             " ms";
    } else if (outcome.stopped) {
      text = "transferência interrompida";
    } else if (outcome.code != CURLE_OK) {
      text = *error ? error : curl_easy_strerror(outcome.code);
    }
    if (head.status == 0) return std::unexpected(HttpFailure{text, outcome.stopped});
    HttpEnd end;
    end.head = head;
    end.stopped = outcome.stopped;
    end.stopped_by_sink = exchange.sink_stopped;
    end.complete = outcome.code == CURLE_OK && !outcome.stopped && !outcome.timed_out_between_reads;
    if (!end.complete && !exchange.sink_stopped) end.error = text;
    return end;
  }

 private:
  struct Outcome {
    CURLcode code = CURLE_OK;
    bool stopped = false;
    bool timed_out_between_reads = false;
  };

  // Drives the transfer to its end, a stop request or the between-reads limit. The callbacks run
  // inside curl_multi_perform on this thread, so `exchange` needs no lock.
  static Outcome run(Transfer& transfer, const HttpRequest& request, const Exchange& exchange) {
    Outcome outcome;
    if (request.stop.stop_requested()) {
      outcome.stopped = true;
      return outcome;
    }
    CURLM* multi = transfer.multi;
    if (curl_multi_add_handle(multi, transfer.easy) != CURLM_OK) {
      outcome.code = CURLE_FAILED_INIT;
      return outcome;
    }
    // curl_multi_wakeup may be called from another thread. If the stop comes just before the poll,
    // the wake-up is remembered and the poll returns at once. The callback's destructor waits for
    // a call in progress, so the multi handle is not touched after run() returns.
    std::stop_callback wake(request.stop, [multi] { curl_multi_wakeup(multi); });
    for (;;) {
      int running = 0;
      if (curl_multi_perform(multi, &running) != CURLM_OK) {
        outcome.code = CURLE_FAILED_INIT;
        break;
      }
      // Looked at before the stop token, so a transfer that has already finished keeps its result
      // even if a stop arrives at the same moment.
      if (running == 0) {
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
          if (message->msg == CURLMSG_DONE) outcome.code = message->data.result;
        }
        break;
      }
      if (request.stop.stop_requested()) {
        outcome.stopped = true;
        break;
      }
      milliseconds wait{200};
      if (const auto limit = request.limits.between_reads) {
        const auto idle =
            std::chrono::duration_cast<milliseconds>(steady_clock::now() - exchange.last_activity);
        if (idle >= *limit) {
          outcome.timed_out_between_reads = true;
          break;
        }
        // Sleeps no longer than the idle limit allows. With a limit of 500 ms and 450 ms idle the
        // wait is 51 ms, the extra one putting the wake-up past the limit; with 100 ms idle it
        // stays at 200. Incoming data or a stop ends the wait sooner.
        wait = std::min(wait, *limit - idle + milliseconds(1));
      }
      curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait.count()), nullptr);
    }
    // Needed on every way out of the loop: the handle must be free of the multi handle before a
    // later request can add it again. Taking it out early also abandons an unfinished transfer.
    curl_multi_remove_handle(multi, transfer.easy);
    return outcome;
  }

  std::unique_ptr<Transfer> take() {
    {
      std::lock_guard lock(idle_mutex_);
      if (!idle_.empty()) {
        // The transfer used last is taken first, so its connections are the likeliest to be still
        // open.
        auto transfer = std::move(idle_.back());
        idle_.pop_back();
        return transfer;
      }
    }
    return std::make_unique<Transfer>();
  }

  void give_back(std::unique_ptr<Transfer> transfer) {
    std::lock_guard lock(idle_mutex_);
    // When the pool is full the transfer is destroyed instead, and its cached connections close
    // with it.
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(transfer));
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    // One mutex per kind of shared data, so a name lookup does not hold up a thread that needs the
    // TLS sessions.
    static_cast<CurlAgent*>(self)->locks_[data].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<CurlAgent*>(self)->locks_[data].unlock();
  }

  static constexpr std::size_t kMaxIdle = 8;

  HttpAgentSettings settings_;
  CURLSH* share_ = nullptr;
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks_;
  std::mutex idle_mutex_;
  std::vector<std::unique_ptr<Transfer>> idle_;  // guarded by idle_mutex_
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(HttpAgentSettings settings) {
  return std::make_unique<CurlAgent>(std::move(settings));
}

}  // namespace morvala
