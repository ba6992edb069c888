// What several App tests share: the fixture source file, a model's review answer for it and that
// answer streamed as a chat-completions reply.
#pragma once

#include "PlatformFoundation/Json.h"
#include "TestSupport/ScriptedHttpServer.h"

#include <string>

namespace quorvex::testing {

/// Twelve lines "int vN = N;"; with `feature` line 5 reads "int v5 = 500;".
inline std::string appSource(bool feature) {
  std::string text;
  for (int i = 1; i <= 12; ++i) {
    text += (feature && i == 5) ? std::string("int v5 = 500;\n")
                                : "int v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  }
  return text;
}

/// A model's answer with `title` and one finding on src/app.c line 5.
inline std::string envelope(const std::string& title) {
  Json finding = Json::object();
  finding["kind"] = "bug";
  finding["path"] = "src/app.c";
  finding["line"] = 5;
  finding["severity"] = "suggestion";
  finding["title"] = "Changed value";
  finding["body"] = "v5 became 500.";
  finding["targetCode"] = "int v5 = 500;";
  Json answer = Json::object();
  answer["title"] = title;
  answer["summary"] = "One change.";
  answer["findings"] = Json::array();
  answer["findings"].push_back(finding);
  answer["readiness"] = "minorComments";
  return writeJson(answer);
}

/// A chat-completions answer streamed as server-sent events.
inline ScriptedResponse chatAnswer(const std::string& text) {
  Json delta = Json::object();
  delta["choices"] = Json::array();
  Json choice = Json::object();
  choice["delta"] = Json::object();
  choice["delta"]["content"] = text;
  delta["choices"].push_back(choice);
  return ScriptedResponse::sse({"data: " + writeJson(delta) + "\n\n",
                                "data: {\"choices\":[{\"delta\":{},\"finish_reason\":\"stop\"}]}\n\n",
                                "data: [DONE]\n\n"});
}

}  // namespace quorvex::testing
