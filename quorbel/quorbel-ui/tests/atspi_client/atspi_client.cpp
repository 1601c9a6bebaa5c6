// An assistive technology in miniature, over libatspi: switches the desktop's
// accessibility on, starts the program given as its argument, finds its window
// "Quorbel" among AT-SPI's applications and the button in it, clicks the button and
// waits for the program to report the press on its standard output ("pulsado 1").
// With "--arbol NOMBRE" first it instead waits for a node named NOMBRE and prints
// the window's whole tree, one node a line: indented by depth, the role, the name
// in quotes, "[click]" when the node offers that action, then what else it shows:
// the click's key binding in angle brackets, "[apagado]" when not enabled,
// "[elegido]" when selected, and a text's characters and caret
// ("texto "…" cursor N").
//
// With "--pasos PASO… -- PROGRAMA" it runs the steps in order, each one argument,
// and fails at the first that cannot be done:
//   espera NOMBRE        waits for a node named NOMBRE
//   arbol                prints the tree, then "fin del árbol"
//   clic NOMBRE          the click action of the first node named NOMBRE that has it
//   pulsa NOMBRE         a left click of the pointer (xdotool) at the node's centre
//   clic-derecho NOMBRE  a right click there
//   teclea TEXTO         types TEXTO (xdotool); tecla TECLA presses one key
//   eventos              listens to text changes, caret moves and focus from now on,
//                        printing each as "evento TIPO D1 D2 "DATOS" ROL "NOMBRE""
//   espera-evento TEXTO  waits for an event line, not yet waited for, holding TEXTO
//
// Run inside a session bus of its own (dbus-run-session). Prints what it found, one
// line each; exit code 0 when the press was reported (or the tree printed), 1 otherwise.

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

int fail(const std::string& why) {
  std::fprintf(stderr, "atspi_client: %s\n", why.c_str());
  return 1;
}

// What an assistive technology does when it starts: the desktop's status says so.
bool enable_accessibility() {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) {
    std::fprintf(stderr, "atspi_client: no session bus: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
      g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)), nullptr,
      G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
  g_object_unref(bus);
  if (reply == nullptr) {
    std::fprintf(stderr, "atspi_client: IsEnabled: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  g_variant_unref(reply);
  return true;
}

std::string name_of(AtspiAccessible* a) {
  gchar* n = atspi_accessible_get_name(a, nullptr);
  std::string name = n != nullptr ? n : "";
  g_free(n);
  return name;
}

AtspiAccessible* child_at(AtspiAccessible* a, int i) {
  return atspi_accessible_get_child_at_index(a, i, nullptr);
}

int child_count(AtspiAccessible* a) {
  return atspi_accessible_get_child_count(a, nullptr);
}

// The first node of `role` under `a`, depth first (a new reference).
AtspiAccessible* find_role(AtspiAccessible* a, AtspiRole role, int depth) {
  if (atspi_accessible_get_role(a, nullptr) == role) return ATSPI_ACCESSIBLE(g_object_ref(a));
  if (depth > 64) return nullptr;
  const int n = child_count(a);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* c = child_at(a, i);
    if (c == nullptr) continue;
    AtspiAccessible* found = find_role(c, role, depth + 1);
    g_object_unref(c);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// A node named `name` under `a`, depth first.
bool has_name(AtspiAccessible* a, const std::string& name, int depth) {
  if (name_of(a) == name) return true;
  if (depth > 64) return false;
  const int n = child_count(a);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* c = child_at(a, i);
    if (c == nullptr) continue;
    const bool found = has_name(c, name, depth + 1);
    g_object_unref(c);
    if (found) return true;
  }
  return false;
}

// The window named "Quorbel" of any application on the desktop (a new reference).
AtspiAccessible* find_window() {
  AtspiAccessible* desktop = atspi_get_desktop(0);
  AtspiAccessible* window = nullptr;
  const int apps = child_count(desktop);
  for (int i = 0; i < apps && window == nullptr; ++i) {
    AtspiAccessible* app = child_at(desktop, i);
    if (app == nullptr) continue;
    const int n = child_count(app);
    for (int j = 0; j < n && window == nullptr; ++j) {
      AtspiAccessible* w = child_at(app, j);
      if (w == nullptr) continue;
      if (name_of(w) == "Quorbel" && atspi_accessible_get_role(w, nullptr) == ATSPI_ROLE_FRAME) {
        window = w;
      } else {
        g_object_unref(w);
      }
    }
    g_object_unref(app);
  }
  g_object_unref(desktop);
  return window;
}

bool click(AtspiAccessible* button) {
  AtspiAction* action = atspi_accessible_get_action_iface(button);
  if (action == nullptr) return false;
  bool done = false;
  const int n = atspi_action_get_n_actions(action, nullptr);
  for (int i = 0; i < n && !done; ++i) {
    gchar* name = atspi_action_get_action_name(action, i, nullptr);
    if (name != nullptr && std::string(name) == "click")
      done = atspi_action_do_action(action, i, nullptr) != FALSE;
    g_free(name);
  }
  g_object_unref(action);
  return done;
}

bool offers_click(AtspiAccessible* a) {
  AtspiAction* action = atspi_accessible_get_action_iface(a);
  if (action == nullptr) return false;
  bool found = false;
  const int n = atspi_action_get_n_actions(action, nullptr);
  for (int i = 0; i < n && !found; ++i) {
    gchar* name = atspi_action_get_action_name(action, i, nullptr);
    found = name != nullptr && std::string(name) == "click";
    g_free(name);
  }
  g_object_unref(action);
  return found;
}

// The key binding of the click action ("<Control>n"), empty when it has none.
std::string click_binding(AtspiAccessible* a) {
  AtspiAction* action = atspi_accessible_get_action_iface(a);
  if (action == nullptr) return "";
  std::string binding;
  const int n = atspi_action_get_n_actions(action, nullptr);
  for (int i = 0; i < n; ++i) {
    gchar* name = atspi_action_get_action_name(action, i, nullptr);
    const bool is_click = name != nullptr && std::string(name) == "click";
    g_free(name);
    if (!is_click) continue;
    gchar* keys = atspi_action_get_key_binding(action, i, nullptr);
    if (keys != nullptr) binding = keys;
    g_free(keys);
  }
  g_object_unref(action);
  // "mnemonic;sequence;accelerator": the accelerator, else the whole.
  const std::size_t semi = binding.rfind(';');
  return semi == std::string::npos ? binding : binding.substr(semi + 1);
}

// What the node shows besides its role and name.
std::string extras_of(AtspiAccessible* a) {
  std::string out;
  const std::string keys = click_binding(a);
  if (!keys.empty()) out += " " + keys;
  AtspiStateSet* states = atspi_accessible_get_state_set(a);
  if (states != nullptr) {
    if (atspi_state_set_contains(states, ATSPI_STATE_ENABLED) == FALSE) out += " [apagado]";
    if (atspi_state_set_contains(states, ATSPI_STATE_SELECTED) != FALSE) out += " [elegido]";
    g_object_unref(states);
  }
  AtspiText* text = atspi_accessible_get_text_iface(a);
  if (text != nullptr) {
    gchar* chars = atspi_text_get_text(text, 0, -1, nullptr);
    const int caret = atspi_text_get_caret_offset(text, nullptr);
    out += " texto \"" + std::string(chars != nullptr ? chars : "") + "\" cursor " + std::to_string(caret);
    g_free(chars);
    g_object_unref(text);
  }
  return out;
}

void print_tree(AtspiAccessible* a, int depth) {
  gchar* role = atspi_accessible_get_role_name(a, nullptr);
  std::printf("%*s%s \"%s\"%s%s\n", depth * 2, "", role != nullptr ? role : "?", name_of(a).c_str(),
              offers_click(a) ? " [click]" : "", extras_of(a).c_str());
  g_free(role);
  if (depth > 64) return;
  const int n = child_count(a);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* c = child_at(a, i);
    if (c == nullptr) continue;
    print_tree(c, depth + 1);
    g_object_unref(c);
  }
}

// Reads the program's output until `text` has appeared or `limit` has passed.
bool wait_for_output(int fd, const std::string& text, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + limit;
  std::string out;
  while (out.find(text) == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left)) <= 0) return false;
    char buf[512];
    const ssize_t r = ::read(fd, buf, sizeof buf);
    if (r <= 0) return false;
    out.append(buf, static_cast<std::size_t>(r));
  }
  return true;
}

// ---- the steps of "--pasos" --------------------------------------------------------

// Lets libatspi dispatch what reached it (events above all) for `ms` milliseconds.
void pump(int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  do {
    while (g_main_context_iteration(nullptr, FALSE) != FALSE) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (Clock::now() < end);
}

// The first node named `name` under `a`, depth first, that offers the click when
// `clickable` (a new reference).
AtspiAccessible* find_name(AtspiAccessible* a, const std::string& name, bool clickable, int depth) {
  if (name_of(a) == name && (!clickable || offers_click(a))) return ATSPI_ACCESSIBLE(g_object_ref(a));
  if (depth > 64) return nullptr;
  const int n = child_count(a);
  for (int i = 0; i < n; ++i) {
    AtspiAccessible* c = child_at(a, i);
    if (c == nullptr) continue;
    AtspiAccessible* found = find_name(c, name, clickable, depth + 1);
    g_object_unref(c);
    if (found != nullptr) return found;
  }
  return nullptr;
}

// Waits up to ten seconds for such a node (a new reference, or none).
AtspiAccessible* await_name(AtspiAccessible* window, const std::string& name, bool clickable) {
  for (const auto end = Clock::now() + std::chrono::seconds(10); Clock::now() < end;) {
    if (AtspiAccessible* a = find_name(window, name, clickable, 0)) return a;
    pump(100);
  }
  return nullptr;
}

bool xdotool(std::vector<std::string> args) {
  args.insert(args.begin(), "xdotool");
  std::vector<gchar*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, nullptr,
                    &status, &error)) {
    std::fprintf(stderr, "atspi_client: xdotool: %s\n", error->message);
    g_error_free(error);
    return false;
  }
  return g_spawn_check_wait_status(status, nullptr) != FALSE;
}

// A click of the pointer's `button` at the centre of the node, in screen pixels.
bool press_at(AtspiAccessible* a, const char* button) {
  AtspiComponent* c = atspi_accessible_get_component_iface(a);
  if (c == nullptr) return false;
  AtspiRect* r = atspi_component_get_extents(c, ATSPI_COORD_TYPE_SCREEN, nullptr);
  g_object_unref(c);
  if (r == nullptr) return false;
  const int x = r->x + r->width / 2, y = r->y + r->height / 2;
  g_free(r);
  return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", button});
}

// The events heard, one line each; `waited` of them were waited for.
struct Heard {
  std::vector<std::string> lines;
  std::size_t waited = 0;
};

void on_event(AtspiEvent* e, void* data) {
  auto& heard = *static_cast<Heard*>(data);
  std::string text;
  if (G_VALUE_HOLDS_STRING(&e->any_data) && g_value_get_string(&e->any_data) != nullptr) {
    text = g_value_get_string(&e->any_data);
  }
  std::string role = "?", name;
  if (e->source != nullptr) {
    gchar* r = atspi_accessible_get_role_name(e->source, nullptr);
    if (r != nullptr) role = r;
    g_free(r);
    name = name_of(e->source);
  }
  const std::string line = "evento " + std::string(e->type) + " " + std::to_string(e->detail1) + " " +
                           std::to_string(e->detail2) + " \"" + text + "\" " + role + " \"" + name + "\"";
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
  heard.lines.push_back(line);
  g_boxed_free(ATSPI_TYPE_EVENT, e);
}

// Runs the steps against the program's window; 0 when every one was done.
int run_steps(AtspiAccessible* window, const std::vector<std::string>& steps) {
  Heard heard;
  AtspiEventListener* listener = nullptr;
  int code = 0;
  for (const std::string& step : steps) {
    const std::size_t space = step.find(' ');
    const std::string verb = step.substr(0, space);
    const std::string arg = space == std::string::npos ? "" : step.substr(space + 1);
    std::printf("paso %s\n", step.c_str());
    std::fflush(stdout);
    bool done = false;
    if (verb == "espera") {
      AtspiAccessible* a = await_name(window, arg, false);
      done = a != nullptr;
      if (a != nullptr) g_object_unref(a);
    } else if (verb == "arbol") {
      pump(300);  // the last update's changes reach the tree
      print_tree(window, 0);
      std::printf("fin del árbol\n");
      done = true;
    } else if (verb == "clic" || verb == "pulsa" || verb == "clic-derecho") {
      AtspiAccessible* a = await_name(window, arg, verb == "clic");
      if (a != nullptr) {
        done = verb == "clic" ? click(a) : press_at(a, verb == "pulsa" ? "1" : "3");
        g_object_unref(a);
      }
    } else if (verb == "teclea") {
      done = xdotool({"type", "--delay", "60", arg});
    } else if (verb == "tecla") {
      done = xdotool({"key", arg});
    } else if (verb == "eventos") {
      listener = atspi_event_listener_new(on_event, &heard, nullptr);
      done = true;
      for (const char* type :
           {"object:text-changed", "object:text-caret-moved", "object:state-changed:focused"}) {
        done = done && atspi_event_listener_register(listener, type, nullptr) != FALSE;
      }
    } else if (verb == "espera-evento") {
      for (const auto end = Clock::now() + std::chrono::seconds(10); !done && Clock::now() < end;) {
        pump(50);
        for (std::size_t i = heard.waited; i < heard.lines.size() && !done; ++i) {
          if (heard.lines[i].find(arg) == std::string::npos) continue;
          heard.waited = i + 1;
          done = true;
        }
      }
    }
    std::fflush(stdout);
    if (!done) {
      code = fail("no pude: " + step);
      break;
    }
  }
  if (listener != nullptr) {
    atspi_event_listener_deregister(listener, "object:text-changed", nullptr);
    atspi_event_listener_deregister(listener, "object:text-caret-moved", nullptr);
    atspi_event_listener_deregister(listener, "object:state-changed:focused", nullptr);
    g_object_unref(listener);
  }
  return code;
}

int run(const char* program, const char* awaited, const std::vector<std::string>* steps) {
  if (!enable_accessibility()) return fail("no pude activar la accesibilidad");
  if (atspi_init() > 1) return fail("atspi_init");
  atspi_set_timeout(2000, 10000);

  gchar* argv[] = {const_cast<gchar*>(program), nullptr};
  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  if (!g_spawn_async_with_pipes(nullptr, argv, nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr, &pid,
                                nullptr, &out, nullptr, &error)) {
    const std::string why = error->message;
    g_error_free(error);
    return fail("no pude lanzar " + std::string(program) + ": " + why);
  }
  auto finish = [&](int code) {
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    ::close(out);
    return code;
  };

  AtspiAccessible* window = nullptr;
  if (steps != nullptr) {
    for (const auto end = Clock::now() + std::chrono::seconds(30); window == nullptr && Clock::now() < end;) {
      window = find_window();
      if (window == nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (window == nullptr) return finish(fail("ninguna aplicación tiene la ventana \"Quorbel\""));
    const int code = run_steps(window, *steps);
    g_object_unref(window);
    return finish(code);
  }
  if (awaited != nullptr) {
    bool seen = false;
    for (const auto end = Clock::now() + std::chrono::seconds(30); !seen && Clock::now() < end;) {
      if (window == nullptr) window = find_window();
      seen = window != nullptr && has_name(window, awaited, 0);
      if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!seen) {
      if (window != nullptr) g_object_unref(window);
      return finish(fail(std::string("ningún nodo se llama \"") + awaited + "\""));
    }
    print_tree(window, 0);
    std::fflush(stdout);
    g_object_unref(window);
    return finish(0);
  }
  AtspiAccessible* button = nullptr;
  for (const auto end = Clock::now() + std::chrono::seconds(20); Clock::now() < end;) {
    if (window == nullptr) window = find_window();
    if (window != nullptr) button = find_role(window, ATSPI_ROLE_PUSH_BUTTON, 0);
    if (button != nullptr) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (window == nullptr) return finish(fail("ninguna aplicación tiene la ventana \"Quorbel\""));
  std::printf("ventana %s\n", name_of(window).c_str());
  if (button == nullptr) {
    g_object_unref(window);
    return finish(fail("la ventana no tiene botón"));
  }
  std::printf("botón %s\n", name_of(button).c_str());
  std::fflush(stdout);
  const bool clicked = click(button);
  g_object_unref(button);
  if (!clicked || !wait_for_output(out, "pulsado 1", std::chrono::seconds(10))) {
    g_object_unref(window);
    return finish(fail(clicked ? "el programa no vio el clic" : "el botón no ofrece \"click\""));
  }
  std::printf("pulsado 1\n");
  std::fflush(stdout);
  // The frame after the press shows the new count; the tree follows it.
  bool updated = false;
  for (const auto end = Clock::now() + std::chrono::seconds(10); !updated && Clock::now() < end;) {
    updated = has_name(window, "pulsado 1 veces", 0);
    if (!updated) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  g_object_unref(window);
  if (!updated) return finish(fail("el árbol no muestra \"pulsado 1 veces\""));
  std::printf("etiqueta pulsado 1 veces\n");
  return finish(0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && std::string(argv[1]) == "--pasos") {
    std::vector<std::string> steps(argv + 2, argv + argc - 1);
    if (steps.empty() || steps.back() != "--") return fail("uso: atspi_client --pasos PASO... -- PROGRAMA");
    steps.pop_back();
    const int code = run(argv[argc - 1], nullptr, &steps);
    atspi_exit();
    return code;
  }
  const bool tree = argc == 4 && std::string(argv[1]) == "--arbol";
  if (argc != 2 && !tree)
    return fail(
        "uso: atspi_client [--arbol NOMBRE] PROGRAMA\n       atspi_client --pasos PASO... -- PROGRAMA");
  const int code = tree ? run(argv[3], argv[2], nullptr) : run(argv[1], nullptr, nullptr);
  atspi_exit();
  return code;
}
