#pragma once

// The scene's per-thread memos, asked on every bar's paths. The libraries
// holding them are loaded with the program (none is opened later), so the
// initial-exec model reaches them through the thread pointer, without the
// call the general-dynamic model makes for each ask.
#define SCENE_THREAD_LOCAL __attribute__((tls_model("initial-exec"))) thread_local
