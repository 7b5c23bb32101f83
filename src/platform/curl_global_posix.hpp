#pragma once
// libcurl's global start-up, made once for the whole process. It must come
// before the first handle and must not run on two threads at once, while
// the update worker, the list refreshes and the downloads ahead each make
// their clients on threads of their own: every libcurl client calls this
// before it makes a handle.
namespace qg {

void InitCurlOnce();

}  // namespace qg
