// The web permission policy and the remembered answers: what the hosted page's top
// document may have at once, what the user is asked, what is refused everywhere, what
// the Permissions API reads, and the answers file in the web data folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "lib/web_permissions.hpp"
#include "temporary_home.hpp"

using namespace tenquill;
using lib::PolicyOutcome;
using lib::RememberedAnswers;
using platform::PermissionDecision;
using platform::PermissionState;
using platform::RequestingFrame;
using platform::WebPermission;
using platform::WebPermissionRequest;

namespace {

const std::string kHosted = "https://app.tenquill.app";

WebPermissionRequest request(std::vector<WebPermission> kinds, std::string origin = kHosted,
                             RequestingFrame frame = RequestingFrame::main_frame) {
  return WebPermissionRequest{std::move(kinds), std::move(origin), frame};
}

}  // namespace

TEST(WebPermissionPolicy, decides_each_kind_by_origin_frame_and_remembered_answer) {
  RememberedAnswers answers;
  answers.remember(kHosted, WebPermission::camera, PermissionDecision::allow);
  answers.remember(kHosted, WebPermission::microphone, PermissionDecision::deny);
  answers.remember("https://other.example", WebPermission::screen, PermissionDecision::allow);
  struct Case {
    const char* name;
    WebPermissionRequest asked;
    PolicyOutcome expected;
  };
  const Case cases[] = {
      {"notifications of the hosted page", request({WebPermission::notifications}), PolicyOutcome::allow},
      {"clipboard read of the hosted page", request({WebPermission::clipboard_read}), PolicyOutcome::allow},
      {"remembered camera", request({WebPermission::camera}), PolicyOutcome::allow},
      {"remembered refusal of the microphone", request({WebPermission::microphone}), PolicyOutcome::deny},
      {"camera with a refused microphone", request({WebPermission::camera, WebPermission::microphone}),
       PolicyOutcome::deny},
      {"screen never answered", request({WebPermission::screen}), PolicyOutcome::ask},
      {"screen allowed for another origin only", request({WebPermission::screen}), PolicyOutcome::ask},
      {"geolocation", request({WebPermission::geolocation}), PolicyOutcome::deny},
      {"pointer lock", request({WebPermission::pointer_lock}), PolicyOutcome::deny},
      {"storage access", request({WebPermission::storage_access}), PolicyOutcome::deny},
      {"an unnamed kind", request({WebPermission::other}), PolicyOutcome::deny},
      {"an allowed kind with a denied one", request({WebPermission::notifications, WebPermission::geolocation}),
       PolicyOutcome::deny},
      {"no kind at all", request({}), PolicyOutcome::deny},
      {"notifications of another origin", request({WebPermission::notifications}, "https://other.example"),
       PolicyOutcome::deny},
      {"screen of the origin that was allowed it, but not hosted",
       request({WebPermission::screen}, "https://other.example"), PolicyOutcome::deny},
      {"same host, other scheme", request({WebPermission::notifications}, "http://app.tenquill.app"),
       PolicyOutcome::deny},
      {"same host, other port", request({WebPermission::clipboard_read}, "https://app.tenquill.app:8443"),
       PolicyOutcome::deny},
      {"an opaque origin", request({WebPermission::notifications}, "null"), PolicyOutcome::deny},
      {"clipboard read from a frame", request({WebPermission::clipboard_read}, kHosted, RequestingFrame::other_frame),
       PolicyOutcome::deny},
      {"remembered camera from a frame", request({WebPermission::camera}, kHosted, RequestingFrame::other_frame),
       PolicyOutcome::deny},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib::decide_web_permission(c.asked, kHosted, answers), c.expected) << c.name;
  }
  // A hosted address that has no origin of its own grants nothing, even to "null".
  EXPECT_EQ(lib::decide_web_permission(request({WebPermission::notifications}, "null"), "null", answers),
            PolicyOutcome::deny);
}

TEST(WebPermissionPolicy, asks_only_for_the_kinds_not_yet_allowed) {
  RememberedAnswers answers;
  answers.remember(kHosted, WebPermission::camera, PermissionDecision::allow);
  auto kinds = lib::kinds_to_ask(request({WebPermission::camera, WebPermission::microphone, WebPermission::microphone}),
                                 answers);
  EXPECT_EQ(kinds, std::vector<WebPermission>{WebPermission::microphone});
}

TEST(WebPermissionPolicy, permission_queries_tell_what_a_request_would_get) {
  RememberedAnswers answers;
  answers.remember(kHosted, WebPermission::camera, PermissionDecision::allow);
  answers.remember(kHosted, WebPermission::microphone, PermissionDecision::deny);
  struct Case {
    const char* name;
    std::string origin;
    PermissionState expected;
  };
  const Case cases[] = {
      {"notifications", kHosted, PermissionState::granted},
      {"push", kHosted, PermissionState::granted},
      {"clipboard-read", kHosted, PermissionState::granted},
      {"camera", kHosted, PermissionState::granted},
      {"microphone", kHosted, PermissionState::denied},
      {"display-capture", kHosted, PermissionState::prompt},
      {"geolocation", kHosted, PermissionState::denied},
      {"midi", kHosted, PermissionState::denied},
      {"screen-wake-lock", kHosted, PermissionState::denied},
      {"persistent-storage", kHosted, PermissionState::denied},
      // "screen" is the answers file's word, not a name of the Permissions API.
      {"screen", kHosted, PermissionState::denied},
      {"", kHosted, PermissionState::denied},
      {"notifications", "https://other.example", PermissionState::denied},
      {"camera", "https://other.example", PermissionState::denied},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib::web_permission_state(c.name, c.origin, kHosted, answers), c.expected)
        << c.name << " for " << c.origin;
  }
}

TEST(RememberedAnswers, survive_a_write_and_a_new_read_of_the_file) {
  tenquill::testing::TemporaryHome home;
  std::string path = home.path() + "/data/app/" + lib::kPermissionAnswersFile;
  RememberedAnswers answers;
  answers.remember(kHosted, WebPermission::camera, PermissionDecision::allow);
  answers.remember(kHosted, WebPermission::screen, PermissionDecision::deny);
  answers.remember(kHosted, WebPermission::notifications, PermissionDecision::deny);  // not the user's to answer
  ASSERT_TRUE(answers.save(path).ok());

  auto read = RememberedAnswers::load(path);
  ASSERT_TRUE(read.ok()) << read.error().message;
  EXPECT_EQ(read->find(kHosted, WebPermission::camera), PermissionDecision::allow);
  EXPECT_EQ(read->find(kHosted, WebPermission::screen), PermissionDecision::deny);
  EXPECT_EQ(read->find(kHosted, WebPermission::microphone), std::nullopt);
  EXPECT_EQ(read->find(kHosted, WebPermission::notifications), std::nullopt);
  EXPECT_EQ(read->find("https://other.example", WebPermission::camera), std::nullopt);
  struct stat folder {};
  ASSERT_EQ(::stat((home.path() + "/data/app").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);

  // Removing the file revokes every answer.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  auto gone = RememberedAnswers::load(path);
  ASSERT_TRUE(gone.ok());
  EXPECT_TRUE(gone->empty());
}

TEST(RememberedAnswers, texts_that_are_not_answers_read_as_none_or_are_left_out) {
  struct Case {
    const char* name;
    const char* text;
    std::optional<PermissionDecision> camera;
  };
  const Case cases[] = {
      {"an answer", R"({"version":1,"origins":{"https://app.tenquill.app":{"camera":"allow"}}})",
       PermissionDecision::allow},
      {"not JSON", "camera=allow", std::nullopt},
      {"an array", "[]", std::nullopt},
      {"another version", R"({"version":2,"origins":{"https://app.tenquill.app":{"camera":"allow"}}})", std::nullopt},
      {"no origins", R"({"version":1})", std::nullopt},
      {"an unknown word", R"({"version":1,"origins":{"https://app.tenquill.app":{"camera":"yes"}}})", std::nullopt},
      {"a number", R"({"version":1,"origins":{"https://app.tenquill.app":{"camera":1}}})", std::nullopt},
      {"entries of another shape beside it",
       R"({"version":1,"origins":{"x":3,"https://app.tenquill.app":{"geolocation":"allow","camera":"deny"}}})",
       PermissionDecision::deny},
  };
  for (const Case& c : cases) {
    auto answers = RememberedAnswers::from_text(c.text);
    EXPECT_EQ(answers.find(kHosted, WebPermission::camera), c.camera) << c.name;
    EXPECT_EQ(answers.find(kHosted, WebPermission::geolocation), std::nullopt) << c.name;
  }
}

TEST(RememberedAnswers, refuse_a_link_a_folder_and_an_oversized_file_in_their_place) {
  tenquill::testing::TemporaryHome home;
  std::string target = home.path() + "/elsewhere.json";
  tenquill::testing::write_file(target, R"({"version":1,"origins":{"https://app.tenquill.app":{"camera":"allow"}}})");
  std::string link = home.path() + "/linked.json";
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  std::string folder = home.path() + "/folder.json";
  tenquill::testing::make_folders(folder);
  std::string large = home.path() + "/large.json";
  tenquill::testing::write_file(large, std::string(lib::kMaxPermissionAnswersBytes + 1, ' '));

  struct Case {
    std::string path;
    const char* says;
  };
  for (const Case& c : {Case{link, "is a symbolic link"}, Case{folder, "is not a regular file"},
                        Case{large, "is larger than 65536 bytes"}}) {
    auto read = RememberedAnswers::load(c.path);
    ASSERT_FALSE(read.ok()) << c.path;
    EXPECT_EQ(read.error().message, "the permission answers " + c.path + " " + c.says);
  }

  // Saving over the link replaces the link and leaves its target as it was.
  RememberedAnswers answers;
  answers.remember(kHosted, WebPermission::camera, PermissionDecision::deny);
  ASSERT_TRUE(answers.save(link).ok());
  struct stat status {};
  ASSERT_EQ(::lstat(link.c_str(), &status), 0);
  EXPECT_TRUE(S_ISREG(status.st_mode));
  EXPECT_EQ(RememberedAnswers::load(link)->find(kHosted, WebPermission::camera), PermissionDecision::deny);
  EXPECT_EQ(RememberedAnswers::load(target)->find(kHosted, WebPermission::camera), PermissionDecision::allow);

  // Without a folder to keep them in, nothing is written anywhere.
  EXPECT_EQ(answers.save("").error().message, "the web data folder is unknown");
}
