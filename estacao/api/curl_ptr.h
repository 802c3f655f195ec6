// Donos dos objetos da libcurl: unique_ptr com a função de liberar de cada tipo.
#pragma once

#include <curl/curl.h>

#include <memory>

namespace estacao {

struct LiberarCurl {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
};

// Fora da própria libcurl, CURL e CURLM são o mesmo tipo (void): o multi precisa de um
// liberador só seu.
struct LiberarCurlMulti {
  void operator()(CURLM* p) const { (void)curl_multi_cleanup(p); }  // só falha com handle inválido
};

template <class T>
using PtrCurl = std::unique_ptr<T, LiberarCurl>;
using PtrCurlMulti = std::unique_ptr<CURLM, LiberarCurlMulti>;

}  // namespace estacao
