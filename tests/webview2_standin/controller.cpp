// The controller: the web view's place in the parent window (bounds, visibility,
// zoom, scale, focus, drops). What the window puts is recorded for the window `main`'s.
#include <cctype>

#include "events.h"
#include "standin.h"

namespace standin {

namespace {

// One controller's state as the runtime interface exposes it. Each put_ stores a field (and
// records it), and each get_ returns that field.
struct Controller : ComObject {
  HWND parent = nullptr;
  RECT bounds{};
  BOOL visible = TRUE;
  double zoom = 1.0;
  COREWEBVIEW2_COLOR background{255, 255, 255, 255};
  double scale = 1.0;
  BOOL detect_scale = TRUE;
  COREWEBVIEW2_BOUNDS_MODE bounds_mode = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
  BOOL external_drop = TRUE;
  // An owned reference, released in the destructor. get_CoreWebView2 hands out added references to
  // it.
  ICoreWebView2* web_view = nullptr;
  // Set by Close. After that, get_CoreWebView2 fails with ERROR_INVALID_STATE, while every other
  // getter and putter keeps working.
  bool closed = false;
  ~Controller() { release_if(web_view); }
};

using Control = ICoreWebView2Controller4;

// Compares by identity. The main controller is the first one make_controller made, stored as its
// ICoreWebView2Controller pointer and reinterpreted back to the object.
bool is_main(Controller* self) { return reinterpret_cast<ComObject*>(recorded().controller_object) == self; }

// The header's name of a property recorded as `some_property`: SomeProperty.
std::string method_name(const char* property) {
  // Capitalizes the first letter and each letter after an underscore, dropping the underscores.
  // For example, "zoom_factor" becomes "ZoomFactor" and "should_detect_monitor_scale_changes"
  // becomes "ShouldDetectMonitorScaleChanges".
  std::string name;
  bool upper = true;
  for (const char* at = property; *at != '\0'; ++at) {
    if (*at == '_') {
      upper = true;
      continue;
    }
    name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(*at))) : *at;
    upper = false;
  }
  return name;
}

// Only the window `main`'s controller shows in /state: its properties as they are now,
// and each call with its value in order, so that a test tells a value the window put
// from the runtime's default.
void record_controller(Controller* self, const char* property, json value) {
  // controller keeps the latest value per property; controller_calls keeps every put in order.
  // Putting the same value twice therefore shows as two calls but one property entry.
  if (is_main(self)) {
    recorded().controller[property] = value;
    recorded().controller_calls.push_back({{"call", "put_" + method_name(property)}, {"value", value}});
  }
  // Every controller's puts go into the general call log, main or not. Only the property name is
  // logged there, not the value.
  record_call(std::string("ICoreWebView2Controller::put_") + property);
}

// A RECT as an array in left, top, right, bottom order.
json rect_json(const RECT& rect) { return json::array({rect.left, rect.top, rect.right, rect.bottom}); }

// Built once during static initialization: make_table supplies the rest of the table, and each
// lambda here recovers its Controller with self_of.
const ICoreWebView2Controller4Vtbl controller_table = [] {
  auto table = make_table<Control>();
  table.get_IsVisible = [](Control* pointer, BOOL* visible) -> HRESULT {
    // The getters reject a null out pointer with E_POINTER and otherwise always succeed.
    if (visible == nullptr) return E_POINTER;
    *visible = self_of<Controller>(pointer)->visible;
    return S_OK;
  };
  table.put_IsVisible = [](Control* pointer, BOOL visible) -> HRESULT {
    self_of<Controller>(pointer)->visible = visible;
    // The BOOL is recorded as a JSON bool, so any nonzero value shows as true.
    record_controller(self_of<Controller>(pointer), "is_visible", visible != FALSE);
    return S_OK;
  };
  table.get_Bounds = [](Control* pointer, RECT* bounds) -> HRESULT {
    if (bounds == nullptr) return E_POINTER;
    *bounds = self_of<Controller>(pointer)->bounds;
    return S_OK;
  };
  table.put_Bounds = [](Control* pointer, RECT bounds) -> HRESULT {
    self_of<Controller>(pointer)->bounds = bounds;
    record_controller(self_of<Controller>(pointer), "bounds", rect_json(bounds));
    return S_OK;
  };
  table.get_ZoomFactor = [](Control* pointer, double* zoom) -> HRESULT {
    if (zoom == nullptr) return E_POINTER;
    *zoom = self_of<Controller>(pointer)->zoom;
    return S_OK;
  };
  table.put_ZoomFactor = [](Control* pointer, double zoom) -> HRESULT {
    self_of<Controller>(pointer)->zoom = zoom;
    record_controller(self_of<Controller>(pointer), "zoom_factor", zoom);
    return S_OK;
  };
  // Recorded as two separate entries, bounds before zoom_factor, so a test sees the same history
  // as two separate puts would leave.
  table.SetBoundsAndZoomFactor = [](Control* pointer, RECT bounds, double zoom) -> HRESULT {
    auto* self = self_of<Controller>(pointer);
    self->bounds = bounds;
    self->zoom = zoom;
    record_controller(self, "bounds", rect_json(bounds));
    record_controller(self, "zoom_factor", zoom);
    return S_OK;
  };
  // Changes no state; the reason is recorded as its numeric enum value, and only for the main
  // controller's history.
  table.MoveFocus = [](Control* pointer, COREWEBVIEW2_MOVE_FOCUS_REASON reason) -> HRESULT {
    if (is_main(self_of<Controller>(pointer))) {
      recorded().controller_calls.push_back({{"call", "MoveFocus"}, {"value", static_cast<int>(reason)}});
    }
    record_call("ICoreWebView2Controller::MoveFocus " + std::to_string(static_cast<int>(reason)));
    return S_OK;
  };
  table.get_ParentWindow = [](Control* pointer, HWND* parent) -> HRESULT {
    if (parent == nullptr) return E_POINTER;
    *parent = self_of<Controller>(pointer)->parent;
    return S_OK;
  };
  table.put_ParentWindow = [](Control* pointer, HWND parent) -> HRESULT {
    self_of<Controller>(pointer)->parent = parent;
    // The handle is recorded as an unsigned integer, the same form make_controller seeds into the
    // main controller's entry.
    record_controller(self_of<Controller>(pointer), "parent_window", reinterpret_cast<uintptr_t>(parent));
    return S_OK;
  };
  // Only logged; bounds and other state stay as they were.
  table.NotifyParentWindowPositionChanged = [](Control*) -> HRESULT {
    record_call("ICoreWebView2Controller::NotifyParentWindowPositionChanged");
    return S_OK;
  };
  table.Close = [](Control* pointer) -> HRESULT {
    self_of<Controller>(pointer)->closed = true;
    record_call("ICoreWebView2Controller::Close");
    return S_OK;
  };
  table.get_CoreWebView2 = [](Control* pointer, ICoreWebView2** web_view) -> HRESULT {
    if (web_view == nullptr) return E_POINTER;
    auto* self = self_of<Controller>(pointer);
    // A closed controller refuses to hand out its web view.
    if (self->closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    // The caller receives its own reference and must release it.
    add_ref_if(self->web_view);
    *web_view = self->web_view;
    return S_OK;
  };
  table.get_DefaultBackgroundColor = [](Control* pointer, COREWEBVIEW2_COLOR* color) -> HRESULT {
    if (color == nullptr) return E_POINTER;
    *color = self_of<Controller>(pointer)->background;
    return S_OK;
  };
  table.put_DefaultBackgroundColor = [](Control* pointer, COREWEBVIEW2_COLOR color) -> HRESULT {
    self_of<Controller>(pointer)->background = color;
    record_controller(self_of<Controller>(pointer), "default_background_color",
                      json::array({color.A, color.R, color.G, color.B}));
    return S_OK;
  };
  table.get_RasterizationScale = [](Control* pointer, double* scale) -> HRESULT {
    if (scale == nullptr) return E_POINTER;
    *scale = self_of<Controller>(pointer)->scale;
    return S_OK;
  };
  table.put_RasterizationScale = [](Control* pointer, double scale) -> HRESULT {
    self_of<Controller>(pointer)->scale = scale;
    record_controller(self_of<Controller>(pointer), "rasterization_scale", scale);
    return S_OK;
  };
  table.get_ShouldDetectMonitorScaleChanges = [](Control* pointer, BOOL* detect) -> HRESULT {
    if (detect == nullptr) return E_POINTER;
    *detect = self_of<Controller>(pointer)->detect_scale;
    return S_OK;
  };
  table.put_ShouldDetectMonitorScaleChanges = [](Control* pointer, BOOL detect) -> HRESULT {
    self_of<Controller>(pointer)->detect_scale = detect;
    record_controller(self_of<Controller>(pointer), "should_detect_monitor_scale_changes", detect != FALSE);
    return S_OK;
  };
  table.get_BoundsMode = [](Control* pointer, COREWEBVIEW2_BOUNDS_MODE* mode) -> HRESULT {
    if (mode == nullptr) return E_POINTER;
    *mode = self_of<Controller>(pointer)->bounds_mode;
    return S_OK;
  };
  table.put_BoundsMode = [](Control* pointer, COREWEBVIEW2_BOUNDS_MODE mode) -> HRESULT {
    self_of<Controller>(pointer)->bounds_mode = mode;
    // Recorded as the numeric enum value. Raw pixels is the starting mode.
    record_controller(self_of<Controller>(pointer), "bounds_mode", static_cast<int>(mode));
    return S_OK;
  };
  table.get_AllowExternalDrop = [](Control* pointer, BOOL* allow) -> HRESULT {
    if (allow == nullptr) return E_POINTER;
    *allow = self_of<Controller>(pointer)->external_drop;
    return S_OK;
  };
  table.put_AllowExternalDrop = [](Control* pointer, BOOL allow) -> HRESULT {
    self_of<Controller>(pointer)->external_drop = allow;
    record_controller(self_of<Controller>(pointer), "allow_external_drop", allow != FALSE);
    return S_OK;
  };
  // These six events only store and remove handlers per controller and event name through
  // add_event and remove_event. Nothing in this file raises them.
  STANDIN_EVENT(table, ZoomFactorChanged);
  STANDIN_EVENT(table, MoveFocusRequested);
  STANDIN_EVENT(table, GotFocus);
  STANDIN_EVENT(table, LostFocus);
  STANDIN_EVENT(table, AcceleratorKeyPressed);
  STANDIN_EVENT(table, RasterizationScaleChanged);
  return table;
}();
// The interface ids make_object is given for a controller: all four controller versions, served by
// the one Controller4 table.
constexpr std::array<const IID*, 4> controller_interfaces{&IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2,
                                                          &IID_ICoreWebView2Controller3, &IID_ICoreWebView2Controller4};

}  // namespace

// Creates a controller and its web view. The first controller ever made becomes the main one and
// is kept alive by an extra reference held for recorded(). Later controllers only increase
// controllers_created and appear in the call log.
ICoreWebView2Controller* make_controller(HWND parent) {
  auto* controller = make_object<Controller>(&controller_table, "ICoreWebView2Controller4", controller_interfaces);
  controller->parent = parent;
  // The runtime starts at the scale of the monitor the parent window is on.
  controller->scale = parent != nullptr ? GetDpiForWindow(parent) / 96.0 : 1.0;
  controller->web_view = make_web_view();
  auto& state = recorded();
  ++state.controllers_created;
  if (state.controller_object == nullptr) {
    state.controller_object = as<ICoreWebView2Controller>(controller);
    add_ref_object(controller);
    state.web_view = controller->web_view;
    state.parent_window = parent;
    // Seeds the starting values, so /state shows parent, scale, visibility, drop and bounds before
    // the window puts anything.
    state.controller = {{"parent_window", reinterpret_cast<uintptr_t>(parent)},
                        {"rasterization_scale", controller->scale},
                        {"is_visible", true},
                        {"allow_external_drop", true},
                        {"bounds", rect_json(controller->bounds)}};
  }
  return as<ICoreWebView2Controller>(controller);
}

}  // namespace standin
