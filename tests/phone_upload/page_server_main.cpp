// The upload server alone, for driving the phone page from a browser: serves the given
// inbox with the given session token on 127.0.0.1 and an ephemeral port, prints
// "port <n>", then takes one command a line on its standard input:
//   end           ends the session (the page's address then answers 404)
//   token <text>  opens a session with that token
// and answers "ok" to each. Ends at the end of its input.
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "phone_upload/upload_server.h"
#include "upload_fixture.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: phone_page_server <inbox> <token>\n";
    return 2;
  }
  auto state = std::make_shared<quillmark::PhoneUploadState>(argv[1]);
  state->lock()->token = argv[2];
  std::thread(quillmark::phone_upload_server, state).detach();
  const auto port = quillmark::testing::wait_for_port(*state);
  if (port == 0) return 1;
  std::cout << "port " << port << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
    if (line == "end") {
      state->lock()->token.reset();
    } else if (line.starts_with("token ")) {
      state->lock()->token = line.substr(6);
    }
    std::cout << "ok" << std::endl;
  }
  return 0;
}
