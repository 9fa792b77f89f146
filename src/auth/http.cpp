/*
 * Checks URLs and runs backend calls over libcurl's multi interface, on one thread that drives all
 * transfers. Callers queue jobs under a mutex and wake the loop; a job starts an exchange, which
 * goes through start, hop and finished, and a followed redirect returns to hop with the same
 * deadline. The first address and each redirect target pass the same scheme and host rules. An
 * exchange has one owner at a time, and its `done` is called where it leaves that path, or with
 * the no-connection failure when the loop stops.
 */
#include "auth/http.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <list>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/text_util.hpp"

namespace quorvel::auth {

namespace {

// Owns one libcurl URL handle and cannot be copied, since two owners would free it twice. The
// handle is null when libcurl could not allocate it, which callers test before use.
struct CurlUrl {
  CURLU* h = curl_url();
  ~CurlUrl() { curl_url_cleanup(h); }
  CurlUrl() = default;
  CurlUrl(const CurlUrl&) = delete;
  CurlUrl& operator=(const CurlUrl&) = delete;

  // A part the URL does not have gives nothing rather than an error. The text is allocated by
  // libcurl, so it is copied and then released with curl_free.
  std::optional<std::string> get(CURLUPart part, unsigned flags = 0) const {
    char* out = nullptr;
    if (curl_url_get(h, part, &out, flags) != CURLUE_OK || out == nullptr) return std::nullopt;
    std::string s(out);
    curl_free(out);
    return s;
  }
};

bool is_loopback_host(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted-quad form; curl_url has already normalised the
  // other IPv4 spellings (decimal, octal, hexadecimal) into it.
  int parts = 0;
  std::size_t i = 0;
  int first = -1;
  // The comparison includes the end so that a trailing dot is still judged: in "127.0.0.1." the
  // last round finds no digit and refuses the host. An empty host fails the same way.
  while (i <= host.size()) {
    std::size_t j = i;
    int value = 0;
    // Three digits at most keep the value at 999 or less. A fourth digit is then met where a dot
    // is required, so "1270.0.0.1" is refused.
    while (j < host.size() && host[j] >= '0' && host[j] <= '9' && j - i < 3) {
      value = value * 10 + (host[j] - '0');
      ++j;
    }
    if (j == i || value > 255) return false;
    if (first < 0) first = value;
    ++parts;
    if (j == host.size()) break;
    if (host[j] != '.') return false;
    i = j + 1;
  }
  return parts == 4 && first == 127;
}

// Everything but the user name, the password, the query and the fragment.
std::string shown_url(const CurlUrl& u) {
  std::string s = u.get(CURLUPART_SCHEME).value_or("") + "://" + u.get(CURLUPART_HOST).value_or("");
  // Asked without the default-port flag, so only a port written in the URL appears in the text.
  if (auto port = u.get(CURLUPART_PORT)) s += ":" + *port;
  s += u.get(CURLUPART_PATH).value_or("/");
  return s;
}

enum class UrlError { NotUrl, Scheme, Insecure };

Result<UrlInfo> read_url(const CurlUrl& u, UrlError* why) {
  UrlInfo info;
  info.url = u.get(CURLUPART_URL).value_or("");
  // Scheme and host are lowered here once; the later comparisons, same_origin among them, are
  // plain string comparisons and rely on it.
  info.scheme = text::ascii_lower(u.get(CURLUPART_SCHEME).value_or(""));
  info.host = text::ascii_lower(u.get(CURLUPART_HOST).value_or(""));
  info.port = u.get(CURLUPART_PORT, CURLU_DEFAULT_PORT).value_or("");
  info.shown = shown_url(u);
  if (info.scheme != "http" && info.scheme != "https") {
    *why = UrlError::Scheme;
    return Failure("builder error for url (" + info.shown + ")");
  }
  if (info.host.empty()) {
    *why = UrlError::NotUrl;
    return Failure("builder error for url (" + info.shown + ")");
  }
  if (info.scheme == "http" && !is_loopback_host(info.host)) {
    *why = UrlError::Insecure;
    return Failure(kInsecureUrl);
  }
  return info;
}

}  // namespace

Result<UrlInfo> check_url(const std::string& url) {
  CurlUrl u;
  if (u.h == nullptr) return Failure("builder error");
  // No scheme is guessed, so a relative text fails here. The encoding flag lets libcurl escape
  // characters such as spaces instead of refusing them.
  if (curl_url_set(u.h, CURLUPART_URL, url.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return Failure("builder error");
  UrlError why{};
  return read_url(u, &why);
}

Result<UrlInfo> check_redirect(const UrlInfo& from, const std::string& location) {
  CurlUrl u;
  const std::string failed = "error following redirect for url (" + from.shown + ")";
  if (u.h == nullptr || curl_url_set(u.h, CURLUPART_URL, from.url.c_str(), 0) != CURLUE_OK ||
      curl_url_set(u.h, CURLUPART_URL, location.c_str(), CURLU_URLENCODE) != CURLUE_OK)
    return Failure(failed);
  UrlError why{};
  auto next = read_url(u, &why);
  // There is no UrlInfo after a failure, so the text is taken from the handle. The reason read_url
  // gave is replaced by the redirect text.
  if (!next) return Failure("error following redirect for url (" + shown_url(u) + ")");
  // read_url alone would let an https server redirect to http on a loopback host; this test
  // refuses that step down too.
  if (from.scheme == "https" && next->scheme != "https")
    return Failure("error following redirect for url (" + next->shown + ")");
  return next;
}

bool same_origin(const UrlInfo& a, const UrlInfo& b) {
  return a.scheme == b.scheme && a.host == b.host && a.port == b.port;
}

namespace {

constexpr int kMaxRedirects = 10;

// Sorts timeouts and failures of name lookup, connection, proxy and TLS from other errors. It is
// asked only when no final head arrived, so a timeout in the middle of a body is not reported this
// way.
bool is_no_connection(CURLcode rc) {
  switch (rc) {
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_USE_SSL_FAILED:
      return true;
    default:
      return false;
  }
}

using Clock = std::chrono::steady_clock;

// One backend call, possibly over several hops (redirects).
struct Exchange {
  HttpRequest request;
  std::function<void(HttpOutcome)> done;
  // Set once in send and kept across redirects, so the hops share one time limit.
  Clock::time_point deadline;
  // Stays unchanged over redirects; the token is held against this one and not against the
  // previous hop.
  UrlInfo origin;   // the first hop
  UrlInfo current;  // the hop being sent
  int redirects = 0;

  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  std::size_t max_body = 0;
  std::uint16_t status = 0;  // of the last status line seen
  bool head_done = false;    // a final (non-1xx) head has been read whole

  ~Exchange() { release(); }
  // May be called repeatedly, since both pointers are cleared. The easy handle goes first because
  // it refers to the header list, and it must already be out of the multi handle.
  void release() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    easy = nullptr;
    if (headers != nullptr) curl_slist_free_all(headers);
    headers = nullptr;
  }
};

// libcurl hands over one whole header line per call. A status line starts a new head and clears
// what an earlier one left, so an interim 1xx head is followed by the real one. Returning anything
// but n would abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  std::string_view line(data, n);
  if (line.substr(0, 5) == "HTTP/") {
    ex->head_done = false;
    ex->status = 0;
    const auto sp = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, and the digits at 9 to 11 give 200. Without three
    // digits the status stays 0, and the head never counts as read.
    if (sp != std::string_view::npos && line.size() >= sp + 4) {
      unsigned v = 0;
      bool digits = true;
      for (std::size_t k = sp + 1; k < sp + 4; ++k) {
        if (line[k] < '0' || line[k] > '9') digits = false;
        v = v * 10 + static_cast<unsigned>(line[k] - '0');
      }
      if (digits) ex->status = static_cast<std::uint16_t>(v);
    }
  } else if (line == "\r\n" || line == "\n") {
    // The blank line after a 1xx head leaves head_done false, because the final head is still to
    // come.
    if (ex->status >= 200) ex->head_done = true;
  }
  return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* ex = static_cast<Exchange*>(user);
  const std::size_t n = size * count;
  // The body never grows past the limit, so the subtraction cannot wrap. With a limit of 100 and
  // 90 bytes held, 10 more fit and 11 end the transfer.
  if (n > ex->max_body - ex->body.size()) {
    // Too long: the transfer stops here (a write error) and its memory goes.
    std::string().swap(ex->body);
    // Taking fewer bytes than offered makes libcurl stop with a write error. The head is complete
    // by then, so finished still answers with the status and an empty body.
    return 0;
  }
  ex->body.append(data, n);
  return n;
}

void global_init() {
  // Transports built at the same time on several threads wait here for a single initialisation.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The network thread shares ownership of the state, so the loop can finish even when the transport
// object is already gone.
class CurlTransport final : public HttpTransport {
 public:
  explicit CurlTransport(TransportOptions options) : state_(std::make_shared<State>()) {
    state_->options = std::move(options);
    global_init();
  }

  ~CurlTransport() override {
    {
      std::lock_guard lock(state_->mutex);
      state_->stopping = true;
      // Without the wake-up the loop could sit in its poll for up to a second before it sees the
      // flag.
      if (state_->multi != nullptr) curl_multi_wakeup(state_->multi);
    }
    if (thread_.joinable()) {
      // A callback may drop the last reference to the transport, and a thread cannot join itself.
      // In the other case the join waits until the open exchanges have been answered.
      if (thread_.get_id() == std::this_thread::get_id())
        thread_.detach();  // the loop owns its state and ends by itself
      else
        thread_.join();
    }
  }

  void send(HttpRequest request, std::function<void(HttpOutcome)> done) override {
    auto ex = std::make_unique<Exchange>();
    ex->request = std::move(request);
    ex->done = std::move(done);
    // The time limit starts with the call, so waiting in the job queue counts against it.
    ex->deadline = Clock::now() + state_->options.total_timeout;
    ex->max_body = state_->options.max_body_bytes;
    // std::function needs a copyable callable, and a lambda that holds a unique_ptr is none. The
    // raw pointer carries the ownership until the job runs and takes it back.
    enqueue([state = state_.get(), e = ex.release()]() mutable {
      state->start(std::unique_ptr<Exchange>(e));
    });
  }

  // The function shares the thread with the transfers, so one that takes long delays every open
  // call.
  void post(std::function<void()> fn) override { enqueue(std::move(fn)); }

 private:
  struct State {
    TransportOptions options;
    std::mutex mutex;
    std::deque<std::function<void()>> jobs;  // run on the network thread
    bool stopping = false;
    CURLM* multi = nullptr;  // set while the loop runs (under mutex)
    // Touched by the network thread alone and therefore used without the mutex.
    std::list<std::unique_ptr<Exchange>> active;

    void run() {
      CURLM* m = curl_multi_init();
      {
        std::lock_guard lock(mutex);
        multi = m;
      }
      for (;;) {
        std::deque<std::function<void()>> batch;
        bool stop;
        {
          std::lock_guard lock(mutex);
          // The jobs are swapped out so that they run without the lock; a job or callback that
          // calls send or post takes the same mutex.
          batch.swap(jobs);
          stop = stopping;
        }
        // Jobs run even when a stop was seen: a request queued before the stop becomes an active
        // exchange and is answered below.
        for (auto& job : batch) job();
        if (stop) break;
        int running = 0;
        curl_multi_perform(m, &running);
        while (CURLMsg* msg = curl_multi_info_read(m, &running)) {
          if (msg->msg != CURLMSG_DONE) continue;
          // The message does not outlive the removal of its handle.
          CURL* easy = msg->easy_handle;
          const CURLcode rc = msg->data.result;
          auto it = std::find_if(active.begin(), active.end(),
                                 [&](const auto& e) { return e->easy == easy; });
          if (it == active.end()) continue;
          // Taken out of the list before finished runs, because a redirect puts the exchange back
          // with a new handle. The old handle must leave the multi handle before hop or fail
          // cleans it up.
          std::unique_ptr<Exchange> ex = std::move(*it);
          active.erase(it);
          curl_multi_remove_handle(m, easy);
          finished(std::move(ex), rc);
        }
        // Returns on network activity, on a wake-up or after a second. A wake-up sent before the
        // poll begins still ends it, so a job queued since the swap does not wait.
        curl_multi_poll(m, nullptr, 0, 1000, nullptr);
      }
      for (auto& ex : active) {
        curl_multi_remove_handle(m, ex->easy);
        ex->release();
        ex->done(Failure(kNoConnection));
      }
      active.clear();
      {
        // Cleared under the mutex before the cleanup, so enqueue and the destructor cannot wake a
        // handle that has been freed.
        std::lock_guard lock(mutex);
        multi = nullptr;
      }
      curl_multi_cleanup(m);
    }

    void start(std::unique_ptr<Exchange> ex) {
      auto url = check_url(ex->request.url);
      if (!url) return ex->done(url.take_failure());
      // The first hop is both origin and current, so one copy is made before the value is moved.
      ex->origin = *url;
      ex->current = std::move(*url);
      hop(std::move(ex));
    }

    void fail(std::unique_ptr<Exchange> ex, Failure f) {
      ex->release();
      ex->done(std::move(f));
    }

    // Sends the current URL on a fresh handle, with the head and body of the previous hop wiped.
    // Method, body and token come from the request as finished left them.
    void hop(std::unique_ptr<Exchange> ex) {
      ex->release();
      ex->body.clear();
      ex->status = 0;
      ex->head_done = false;
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(ex->deadline - Clock::now());
      // A limit of 0 would mean no limit to libcurl, so spent time has to end the call here. After
      // 5 of 20 seconds the next hop gets 15000 ms.
      if (left.count() <= 0) return fail(std::move(ex), Failure(kNoConnection));

      CURL* e = curl_easy_init();
      if (e == nullptr) return fail(std::move(ex), Failure("builder error"));
      ex->easy = e;
      const HttpRequest& rq = ex->request;
      curl_easy_setopt(e, CURLOPT_URL, ex->current.url.c_str());
      curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
      curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // redirects are checked here, hop by hop
      // The URL was normalised when it was checked, and libcurl is kept from rewriting its path
      // again.
      curl_easy_setopt(e, CURLOPT_PATH_AS_IS, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
      curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
      // Keeps libcurl from using signals for timeouts, which do not suit a process with several
      // threads.
      curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
      curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
      curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
      curl_easy_setopt(e, CURLOPT_USERAGENT, options.user_agent.c_str());
      if (ex->current.scheme == "http") curl_easy_setopt(e, CURLOPT_PROXY, "");  // loopback only
      curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // a proxy's head is not ours
      curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
      curl_easy_setopt(e, CURLOPT_HEADERDATA, ex.get());
      curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
      curl_easy_setopt(e, CURLOPT_WRITEDATA, ex.get());

      curl_slist* h = nullptr;
      // A header name without a value removes libcurl's own header, here the "Expect:
      // 100-continue" that can hold back a larger body.
      h = curl_slist_append(h, "Expect:");
      if (rq.bearer) h = curl_slist_append(h, ("Authorization: Bearer " + *rq.bearer).c_str());
      if (rq.json_body) {
        h = curl_slist_append(h, "Content-Type: application/json");
        // The size has to be set before the body is copied, since libcurl then copies that many
        // bytes instead of looking for a terminating zero.
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(rq.json_body->size()));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, rq.json_body->c_str());
        // With a body libcurl would send POST; the method stays as asked.
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST,
                         rq.method == "POST" ? nullptr : rq.method.c_str());
      } else if (rq.method == "POST") {
        h = curl_slist_append(h, "Content-Type:");  // no form content type on an empty POST
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
        curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, "");
      } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
      }
      // libcurl does not copy the list, so the exchange keeps it until the handle is released.
      ex->headers = h;
      curl_easy_setopt(e, CURLOPT_HTTPHEADER, h);

      if (curl_multi_add_handle(multi, e) != CURLM_OK)
        return fail(std::move(ex), Failure("builder error for url (" + ex->current.shown + ")"));
      // Only the pointer moves into the list. The exchange itself stays in place, which the
      // callbacks rely on, as they were given its address.
      active.push_back(std::move(ex));
    }

    void finished(std::unique_ptr<Exchange> ex, CURLcode rc) {
      // Without a complete final head there is no status to report, so the call fails. Once the
      // head is there, a later error only costs the body.
      if (!ex->head_done) {
        if (is_no_connection(rc)) return fail(std::move(ex), Failure(kNoConnection));
        return fail(std::move(ex),
                    Failure("error sending request for url (" + ex->current.shown + ")"));
      }
      const std::uint16_t status = ex->status;
      // Other 3xx statuses, such as 304, go back to the caller as plain responses, and so does a
      // redirect that names no target.
      const bool redirect =
          status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
      char* location = nullptr;
      if (redirect) curl_easy_getinfo(ex->easy, CURLINFO_REDIRECT_URL, &location);
      if (redirect && location != nullptr) {
        // The text belongs to the easy handle, which the next hop frees, so it is copied first.
        const std::string target(location);
        if (ex->redirects >= kMaxRedirects)
          return fail(std::move(ex),
                      Failure("error following redirect for url (" + ex->current.shown + ")"));
        auto next = check_redirect(ex->current, target);
        if (!next) return fail(std::move(ex), next.take_failure());
        ++ex->redirects;
        // A 303, or a 301 or 302 answering a POST, continues as a GET without a body; 307 and 308
        // repeat method and body unchanged.
        if (status == 303 || ((status == 301 || status == 302) && ex->request.method == "POST")) {
          ex->request.method = "GET";
          ex->request.json_body.reset();
        }
        // The token goes only to the origin it was meant for.
        if (!same_origin(*next, ex->origin)) ex->request.bearer.reset();
        // A token dropped on one hop is gone for the rest of the exchange, even if a later
        // redirect leads back to the origin.
        ex->current = std::move(*next);
        return hop(std::move(ex));
      }
      HttpResponse response;
      response.status = status;
      // A body that breaks off counts as empty.
      if (rc == CURLE_OK) response.body = std::move(ex->body);
      ex->release();
      ex->done(std::move(response));
    }
  };

  void enqueue(std::function<void()> job) {
    std::lock_guard lock(state_->mutex);
    // Tested under the mutex, so two first callers cannot both start a thread. While the new loop
    // has no multi handle yet no wake-up is needed, because it takes the queue before its first
    // poll.
    if (!thread_.joinable()) {
      thread_ = std::thread([state = state_] { state->run(); });
    }
    state_->jobs.push_back(std::move(job));
    if (state_->multi != nullptr) curl_multi_wakeup(state_->multi);
  }

  std::shared_ptr<State> state_;
  std::thread thread_;
};

}  // namespace

std::shared_ptr<HttpTransport> make_curl_transport(TransportOptions options) {
  return std::make_shared<CurlTransport>(std::move(options));
}

}  // namespace quorvel::auth
