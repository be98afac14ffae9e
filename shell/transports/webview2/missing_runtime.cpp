/*
 * Tells the user, in Traditional Chinese and then English, that the WebView2 loader or runtime is
 * missing. Each report builds the text from the product name, shows it in a blocking error box and
 * returns a failure that the caller passes on.
 */
#include "missing_runtime.h"

#include "error_box.h"

namespace shell {

// The box shows only instructions for the user; the returned failure carries `reason`, which the
// box never shows.
Failure report_missing_webview2_loader(const std::string& product_name, const std::string& reason) {
  std::string text = product_name +
                     " 的資料夾裡缺少 WebView2Loader.dll，或這個檔案已損毀。\n"
                     "請重新解壓縮 " +
                     product_name + " 的 zip 檔，讓 WebView2Loader.dll 和 " + product_name +
                     ".exe 放在同一個資料夾，再開啟 " + product_name +
                     "。\n\n"
                     "WebView2Loader.dll is missing from the folder of " +
                     product_name +
                     ".exe, or it is damaged.\n"
                     "Unpack the " +
                     product_name + " zip again so that WebView2Loader.dll lies beside " + product_name +
                     ".exe, and start " + product_name + " again.";
  // No owner window is passed, since the window the box would belong to could not be opened.
  show_error_box(nullptr, product_name + "：缺少 WebView2Loader.dll / WebView2Loader.dll missing", text);
  return fail("WebView2Loader.dll missing beside the program: " + reason);
}

// Same steps as the loader report, for a machine where the loader was found but no runtime is
// installed.
Failure report_missing_web_view_runtime(const std::string& product_name, const std::string& reason) {
  std::string text = "這台電腦沒有 " + product_name +
                     " 需要的 WebView2 Runtime。\n"
                     "請安裝 Microsoft Edge WebView2 Runtime（Evergreen），再開啟 " +
                     product_name +
                     "。\n\n"
                     "The web view runtime that this program needs was not found.\n"
                     "Install the Microsoft Edge WebView2 Runtime (Evergreen) and start " +
                     product_name + " again.";
  show_error_box(nullptr, product_name + "：找不到 WebView2 Runtime / no web view runtime", text);
  // Called after the box has been closed, because show_error_box waits for the user.
  return fail("no web view runtime found: " + reason);
}

}  // namespace shell
