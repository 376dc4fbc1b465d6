// The HTTP agent on libcurl (OpenSSL flavour).
//
// Name lookups and TLS sessions live in one share handle, guarded by one lock per kind of data.
// Connections are reused through a pool of easy handles: each keeps its own connection cache and
// serves one request at a time. (libcurl does not support one connection cache shared by
// concurrently running threads, so the pool is what makes reuse safe.)
#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <mutex>
#include <vector>

#include "platform/http_agent.h"

namespace morvala {

// Extra certificate authorities of this build (MORVALA_EXTRA_CA): empty in release builds.
extern const std::string_view kExtraCa;

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

struct X509Deleter {
  void operator()(X509* cert) const { X509_free(cert); }
};

// The embedded extra authorities, parsed once.
const std::vector<std::unique_ptr<X509, X509Deleter>>& extra_authorities() {
  static const auto* certs = [] {
    auto* list = new std::vector<std::unique_ptr<X509, X509Deleter>>;
    if (kExtraCa.empty()) return list;
    BIO* bio = BIO_new_mem_buf(kExtraCa.data(), static_cast<int>(kExtraCa.size()));
    while (X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) list->emplace_back(cert);
    BIO_free(bio);
    return list;
  }();
  return *certs;
}

// Adds the extra authorities to the store of a TLS context curl is setting up; the system's
// authorities are already in it.
CURLcode add_extra_authorities(CURL*, void* ssl_ctx, void*) {
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : extra_authorities()) X509_STORE_add_cert(store, cert.get());
  return CURLE_OK;
}

size_t append_body(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

class CurlAgent final : public HttpAgent {
 public:
  explicit CurlAgent(HttpAgentSettings settings) : settings_(std::move(settings)) {
    static std::once_flag global;
    std::call_once(global, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    share_ = curl_share_init();
    curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlAgent::lock);
    curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlAgent::unlock);
    curl_share_setopt(share_, CURLSHOPT_USERDATA, this);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  }

  ~CurlAgent() override {
    idle_.clear();
    curl_share_cleanup(share_);
  }

  HttpOutcome send(const HttpRequest& request) override {
    Easy easy = take_handle();
    if (!easy) return std::unexpected(std::string("curl_easy_init falhou"));
    CURL* h = easy.get();
    curl_easy_reset(h);

    Slist headers;
    for (const auto& [name, value] : request.headers) {
      headers.reset(curl_slist_append(headers.release(), (name + ": " + value).c_str()));
    }
    headers.reset(curl_slist_append(headers.release(), "Expect:"));

    std::string body;
    char error[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_SHARE, share_);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(settings_.total_timeout.count()));
    curl_easy_setopt(h, CURLOPT_USERAGENT, settings_.user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https,http");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!kExtraCa.empty()) {
      curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &add_extra_authorities);
    }
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &append_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (request.method == "POST") {
      const std::string& data = request.body ? *request.body : std::string();
      curl_easy_setopt(h, CURLOPT_POST, 1L);
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(data.size()));
      curl_easy_setopt(h, CURLOPT_COPYPOSTFIELDS, data.c_str());
    } else if (request.method != "GET") {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode result = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    give_back(std::move(easy));

    if (status == 0) {
      return std::unexpected(std::string(*error ? error : curl_easy_strerror(result)));
    }
    return HttpAnswer{static_cast<int>(status), std::move(body), result == CURLE_OK};
  }

 private:
  Easy take_handle() {
    {
      std::lock_guard lock(idle_mutex_);
      if (!idle_.empty()) {
        Easy easy = std::move(idle_.back());
        idle_.pop_back();
        return easy;
      }
    }
    return Easy(curl_easy_init());
  }

  void give_back(Easy easy) {
    std::lock_guard lock(idle_mutex_);
    if (idle_.size() < kMaxIdle) idle_.push_back(std::move(easy));
  }

  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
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
  std::vector<Easy> idle_;  // guarded by idle_mutex_
};

}  // namespace

std::unique_ptr<HttpAgent> make_http_agent(HttpAgentSettings settings) {
  return std::make_unique<CurlAgent>(std::move(settings));
}

std::string_view shell_name() { return "GTK"; }

}  // namespace morvala
