// A reply's head as Beast parses it, into our own Headers: Beast's own
// store of fields throws on one past 16 bits, and every reply (the
// websocket upgrade's too) takes fields within the same limit. Body bytes
// go to Put.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <boost/beast/http/error.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/headers.h"
#include "platform/http/limits.h"

namespace http::detail {

inline std::string_view View(boost::beast::string_view s) { return {s.data(), s.size()}; }

class ReplyParser : public boost::beast::http::basic_parser<false> {
 public:
  int status = 0;
  int version = 11;
  std::string reason;
  Headers headers;
  // The parse stopped on a field past the limit.
  bool field_too_large = false;

 protected:
  virtual void Put(boost::beast::string_view body) = 0;

 private:
  using ec_t = boost::beast::error_code;
  using sv_t = boost::beast::string_view;
  void on_request_impl(boost::beast::http::verb, sv_t, sv_t, int, ec_t&) override {}
  void on_response_impl(int code, sv_t why, int v, ec_t&) override {
    status = code;
    reason = std::string(View(why));
    version = v;
  }
  void on_field_impl(boost::beast::http::field, sv_t name, sv_t value, ec_t& ec) override {
    if (FieldTooLarge(View(name), View(value))) {
      field_too_large = true;
      ec = boost::beast::http::error::header_limit;
      return;
    }
    headers.Add(View(name), View(value));
  }
  void on_header_impl(ec_t&) override {}
  void on_body_init_impl(const boost::optional<std::uint64_t>&, ec_t&) override {}
  size_t on_body_impl(sv_t body, ec_t&) override {
    Put(body);
    return body.size();
  }
  void on_chunk_header_impl(std::uint64_t, sv_t, ec_t&) override {}
  size_t on_chunk_body_impl(std::uint64_t, sv_t body, ec_t&) override {
    Put(body);
    return body.size();
  }
  void on_finish_impl(ec_t&) override {}
};

}  // namespace http::detail
