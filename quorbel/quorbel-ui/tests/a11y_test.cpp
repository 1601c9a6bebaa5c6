// The accessibility tree of the scripted main window, and the requests of the fake
// bridge: ids and children, label fallbacks, toggled states, click targets, the
// click and focus actions and what is ignored.

#include "quorbel_ui/a11y.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "entrada_fixture.hpp"
#include "quorbel_ui/eventloop/a11y_adapter.hpp"

namespace {

using namespace quorbel_prueba;
namespace a11y = quorbel_ui::a11y;
using quorbel_compositor::Role;
using quorbel_ui::A11yAction;

const scene::Color TINTA{1, 1, 1, 1};

class Accesibilidad : public Entrada {
 protected:
  // The fake bridge on before the window exists: the first frame is pushed.
  void activar() {
    backend_->a11y->active = true;
    iniciar();
  }
  const a11y::TreeUpdate& ultimo() { return backend_->a11y->updates.back(); }
  const a11y::Node& nodo(std::uint64_t id) {
    for (const auto& [i, n] : ultimo().nodes) {
      if (i == id) return n;
    }
    ADD_FAILURE() << "sin nodo " << id;
    static const a11y::Node vacio;
    return vacio;
  }
  const quorbel_ui::eventloop::A11yHandlers& puente() { return *backend_->a11y->handlers; }
  std::string etiqueta(std::uint64_t id) {
    const auto& l = nodo(id).label;
    return l ? *l : "<ninguna>";
  }
  const quorbel_compositor::Mounted& montado() { return estado().frame.render_cache->mounted; }
};

// 1000 root, 1001 list, 1002 "uno" (1003 its text), 1004 "dos", 1005 plain text,
// 1006 a plain node with a tooltip.
V lista() {
  return raiz(V().role(Role::List)
                  .aria_label("Notas")
                  .children(V().role(Role::ListItem)
                                .aria_checked(true)
                                .aria_pressed(false)
                                .child(V().text("uno", 14, TINTA)),
                            V().role(Role::ListItem).aria_pressed(true).tooltip("dos").text("", 14, TINTA)),
              caja(0, 300, 80, 20).text("tres", 14, TINTA), caja(0, 400, 10, 10).tooltip("solo pista"));
}

TEST_F(Accesibilidad, TheTreeOfASmallListNamesNodesByIndexWithTheirChildrenAndLabels) {
  guion_.view = lista;
  activar();
  ASSERT_EQ(backend_->a11y->updates.size(), 1u);
  const a11y::TreeUpdate& u = ultimo();
  ASSERT_EQ(u.nodes.size(), montado().nodes.size() + 1);
  EXPECT_EQ(u.nodes[0].first, a11y::ROOT_ID);
  EXPECT_EQ(u.nodes[1].first, 1000u);
  EXPECT_EQ(u.nodes.back().first, 1000u + montado().nodes.size() - 1);
  EXPECT_EQ(u.tree.root, a11y::ROOT_ID);
  EXPECT_EQ(u.tree_id, a11y::TreeId{});
  EXPECT_EQ(u.focus, a11y::ROOT_ID);

  EXPECT_EQ(nodo(1).role, a11y::Role::Window);
  EXPECT_EQ(etiqueta(1), "Quorbel");
  EXPECT_EQ(nodo(1).children, std::vector<std::uint64_t>{1000});
  // Direct children only: the list's items, not their text.
  EXPECT_EQ(nodo(1000).children, (std::vector<std::uint64_t>{1001, 1005, 1006}));
  EXPECT_EQ(nodo(1001).children, (std::vector<std::uint64_t>{1002, 1004}));
  EXPECT_EQ(nodo(1001).role, a11y::Role::List);
  EXPECT_EQ(nodo(1000).role, a11y::Role::GenericContainer);

  struct Caso {
    std::uint64_t id;
    std::string etiqueta;
    std::optional<bool> toggled;
  };
  for (const Caso& c : {
           Caso{1001, "Notas", std::nullopt}, Caso{1002, "<ninguna>", true},  // checked wins over pressed
           Caso{1003, "uno", std::nullopt},                                   // plain text reads its text
           Caso{1004, "", true},  // its (empty) text before its tooltip; pressed decides
           Caso{1005, "tres", std::nullopt},
           Caso{1006, "<ninguna>", std::nullopt},  // a tooltip names only semantic nodes
       }) {
    EXPECT_EQ(etiqueta(c.id), c.etiqueta) << c.id;
    EXPECT_EQ(nodo(c.id).toggled, c.toggled) << c.id;
  }
  EXPECT_EQ(nodo(1005).bounds, (a11y::Bounds{0, 300, 80, 320}));
}

TEST_F(Accesibilidad, ASemanticNodeWithoutTextOrLabelReadsItsTooltip) {
  guion_.view = [] {
    return raiz(V().role(Role::Button).tooltip("Borrar").aria_expanded(false).aria_disabled(true));
  };
  activar();
  EXPECT_EQ(etiqueta(1001), "Borrar");
  EXPECT_EQ(nodo(1001).expanded, false);
  EXPECT_TRUE(nodo(1001).disabled);
  EXPECT_FALSE(nodo(1001).read_only);
}

TEST(ArbolAccesible, AnEmptyTreeHasARootWithoutChildrenAndTheFocusOnIt) {
  const quorbel_compositor::Mounted vacio;
  const quorbel_layout::ComputedLayout sin_cajas;
  const a11y::TreeUpdate u = a11y::build_tree_update({vacio, sin_cajas}, {}, a11y::focused_id({}, 7), {});
  ASSERT_EQ(u.nodes.size(), 1u);
  EXPECT_TRUE(u.nodes[0].second.children.empty());
  EXPECT_EQ(u.focus, a11y::ROOT_ID);
}

TEST_F(Accesibilidad, ClickTargets) {
  // 1000 root; 1001 a button with one clickable text; 1003 a button with two;
  // 1006 a button over a clickable image (a role of its own: passed over) and a
  // clickable plain node; 1009 a plain node over a clickable; 1011 clickable itself.
  guion_.view = [] {
    return raiz(V().role(Role::Button).child(V().text("Guardar", 14, TINTA).on_click(Msg{"guardar"})),
                V().role(Role::Button).children(V().on_click(Msg{"a"}), V().on_click(Msg{"b"})),
                V().role(Role::Button)
                    .children(V().role(Role::Image).on_click(Msg{"imagen"}), V().on_click(Msg{"dentro"})),
                V().child(V().on_click(Msg{"suelto"})), V().on_click(Msg{"propio"}));
  };
  activar();
  const auto nodes = std::span<const quorbel_compositor::MountedNode>(montado().nodes);
  struct Caso {
    std::size_t i;
    std::optional<std::size_t> objetivo;
  };
  for (const Caso& c : {Caso{1, 2}, Caso{3, std::nullopt}, Caso{6, 8}, Caso{9, std::nullopt}, Caso{11, 11},
                        Caso{12, std::nullopt}}) {
    EXPECT_EQ(a11y::click_target(nodes, c.i), c.objetivo) << c.i;
    if (c.i < nodes.size()) {
      EXPECT_EQ(nodo(1000 + c.i).click, c.objetivo.has_value()) << c.i;
    }
  }

  // Activating the button sends its inner node's message.
  puente().action(1001, A11yAction::Click);
  puente().action(1003, A11yAction::Click);
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"guardar"});
  EXPECT_FALSE(nodo(1003).click);
}

TEST_F(Accesibilidad, OnClickAtIsActivatedAtTheNodesCentre) {
  guion_.view = [] {
    return raiz(
        caja(10, 20, 100, 40).on_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
          return fmt::format("{} {} {} {}", x, y, w, h);
        }));
  };
  activar();
  puente().action(1001, A11yAction::Click);
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"50 20 100 40"});
}

// A painted canvas with two drawn columns, the first with a knot: three nodes of
// their own under the canvas, each clicked at its centre.
TEST_F(Accesibilidad, APaintersPartsAreNodesUnderTheirNodeAndClickItAtTheirCentres) {
  using quorbel_compositor::semantics::AccessiblePart;
  guion_.view = [] {
    AccessiblePart knot{Role::ListItem, "nudo", 40, 70, 20, 20, {}};
    return raiz(caja(10, 20, 300, 200)
                    .on_click_at([](float x, float y, float w, float h) -> std::optional<Msg> {
                      return fmt::format("{} {} {} {}", x, y, w, h);
                    })
                    .accessible_parts({AccessiblePart{Role::List, "vormo", 0, 0, 100, 60, {knot}},
                                       AccessiblePart{Role::List, "otra", 100, 0, 100, 60, {}}}));
  };
  activar();
  const std::uint64_t first = a11y::PART_ID_BASE + 1 * a11y::MAX_PARTS;  // node 1's parts
  EXPECT_EQ(nodo(1001).children, (std::vector<std::uint64_t>{first, first + 2}));
  EXPECT_EQ(nodo(first).children, std::vector<std::uint64_t>{first + 1});
  EXPECT_EQ(etiqueta(first), "vormo");
  EXPECT_EQ(etiqueta(first + 1), "nudo");
  EXPECT_EQ(nodo(first + 1).role, a11y::Role::ListItem);
  EXPECT_EQ(nodo(first + 1).bounds, (a11y::Bounds{50, 90, 70, 110}));
  EXPECT_TRUE(nodo(first + 2).click);

  puente().action(first + 1, A11yAction::Click);
  pasada();
  puente().action(first + 2, A11yAction::Click);
  pasada();
  puente().action(first + 3, A11yAction::Click);  // no such part
  puente().action(first + 1, A11yAction::Focus);
  pasada();
  EXPECT_EQ(guion_.mensajes, (Lineas{"50 80 300 200", "150 30 300 200"}));
}

TEST_F(Accesibilidad, TheFocusActionMovesTheFocusOrClearsItOnANodeThatCannotTakeIt) {
  guion_.view = [] { return raiz(caja(0, 0, 10, 10).focusable(5), caja(0, 20, 10, 10)); };
  activar();
  EXPECT_TRUE(nodo(1001).focus);
  EXPECT_FALSE(nodo(1002).focus);

  puente().action(1001, A11yAction::Focus);
  pasada();
  EXPECT_EQ(estado().focus, 5u);
  EXPECT_EQ(ultimo().focus, 1001u);  // the frame the request asked for pushed the tree

  puente().action(1002, A11yAction::Focus);
  pasada();
  EXPECT_EQ(estado().focus, std::nullopt);
  EXPECT_EQ(ultimo().focus, a11y::ROOT_ID);
  EXPECT_TRUE(guion_.mensajes.empty());
}

// As after Tab: the focused node's message tells the application, and the node it
// holds focused is the one the tree reports.
TEST_F(Accesibilidad, TheFocusActionTellsTheApplicationAndTheHeldFocusIsReported) {
  guion_.view = [] {
    return raiz(caja(0, 0, 10, 10).focusable(5).on_focus(Msg{"en 5"}),
                caja(0, 20, 10, 10).focusable(6).focused(true));
  };
  activar();
  EXPECT_EQ(ultimo().focus, 1002u);
  puente().action(1001, A11yAction::Focus);
  pasada();
  EXPECT_EQ(estado().focus, 5u);
  EXPECT_EQ(guion_.mensajes, Lineas{"en 5"});
}

TEST_F(Accesibilidad, RequestsOutsideTheTreeOrForOtherActionsChangeNothing) {
  guion_.view = [] { return raiz(caja(0, 0, 10, 10).on_click(Msg{"clic"}).focusable(3)); };
  activar();
  estado().focus = 3;
  const std::size_t n = montado().nodes.size();
  const std::size_t empujes = backend_->a11y->updates.size();
  for (std::uint64_t id : {std::uint64_t{999}, std::uint64_t{1}, std::uint64_t{1000 + n}}) {
    puente().action(id, A11yAction::Click);
    puente().action(id, A11yAction::Focus);
  }
  puente().action(1001, A11yAction::Other);
  pasada();
  EXPECT_TRUE(guion_.mensajes.empty());
  EXPECT_EQ(estado().focus, 3u);
  EXPECT_TRUE(hay_cache());  // no frame was asked for
  EXPECT_EQ(backend_->a11y->updates.size(), empujes);
}

// An open overlay: its dismiss layer and its menu follow the main tree under the
// window's root, with the items' shortcuts and states; the highlighted item takes the
// focus, an item's click sends its message, and what a node marks hidden is left out.
TEST_F(Accesibilidad, AnOpenMenuIsATreeOfItsOwnUnderTheRoot) {
  guion_.view = [] {
    return raiz(caja(0, 0, 100, 20)
                    .role(Role::TextInput)
                    .aria_label("título")
                    .aria_value("hola")
                    .aria_caret(2)
                    .focusable(1),
                caja(0, 40, 100, 20).role(Role::PasswordInput).aria_label("clave").focusable(2));
  };
  bool abierto = true;
  // 0 the dismiss layer, 1 the menu, 2 "Copiar" (3 its label, hidden), 4 "Pegar".
  guion_.overlay = [&]() -> std::optional<V> {
    if (!abierto) return std::nullopt;
    return V()
        .role(Role::Button)
        .aria_label("Cerrar el menú")
        .on_click(Msg{"cerrar"})
        .child(caja(200, 100, 120, 60)
                   .role(Role::Menu)
                   .aria_label("Edición")
                   .children(
                       caja(200, 100, 120, 30)
                           .role(Role::MenuItem)
                           .aria_label("Copiar")
                           .aria_shortcut("Ctrl+C")
                           .aria_selected(true)
                           .on_click(Msg{"copiar"})
                           .child(V().text("Copiar", 12, TINTA).aria_hidden()),
                       caja(200, 130, 120, 30).role(Role::MenuItem).aria_label("Pegar").aria_disabled(true)));
  };
  activar();
  const std::uint64_t o = a11y::OVERLAY_FIRST_ID;
  EXPECT_EQ(nodo(a11y::ROOT_ID).children, (std::vector<std::uint64_t>{1000, o}));
  EXPECT_EQ(nodo(o).role, a11y::Role::Button);
  EXPECT_EQ(nodo(o).children, std::vector<std::uint64_t>{o + 1});
  EXPECT_EQ(nodo(o + 1).role, a11y::Role::Menu);
  EXPECT_EQ(etiqueta(o + 1), "Edición");
  EXPECT_EQ(nodo(o + 1).children, (std::vector<std::uint64_t>{o + 2, o + 4}));
  EXPECT_EQ(nodo(o + 2).role, a11y::Role::MenuItem);
  EXPECT_EQ(*nodo(o + 2).shortcut, "Ctrl+C");
  EXPECT_TRUE(nodo(o + 2).selected);
  EXPECT_TRUE(nodo(o + 2).click);
  EXPECT_TRUE(nodo(o + 2).children.empty());
  EXPECT_TRUE(nodo(o + 4).disabled);
  EXPECT_FALSE(nodo(o + 4).selected);
  for (const auto& [id, n] : ultimo().nodes) EXPECT_NE(id, o + 3) << "a hidden node is left out";
  EXPECT_EQ(ultimo().focus, o + 2);

  // A field's text and caret; a passphrase neither.
  EXPECT_EQ(*nodo(1001).value, "hola");
  EXPECT_EQ(nodo(1001).caret, 2u);
  EXPECT_EQ(nodo(1002).role, a11y::Role::PasswordText);
  EXPECT_FALSE(nodo(1002).value);
  EXPECT_FALSE(nodo(1002).caret);

  puente().action(o + 2, A11yAction::Click);
  puente().action(o + 4, A11yAction::Click);   // disabled: no click of its own
  puente().action(o + 99, A11yAction::Click);  // beyond the overlay
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"copiar"});

  // Closed, the overlay's nodes are gone and the focus is the field's again.
  abierto = false;
  estado().focus = 1;
  quorbel_ui::invalidar_render(estado().frame);
  puente().initial_tree();
  pasada();
  puente().action(o, A11yAction::Click);  // no overlay: nothing
  pasada();
  EXPECT_EQ(guion_.mensajes, Lineas{"copiar"});
  EXPECT_EQ(nodo(a11y::ROOT_ID).children, std::vector<std::uint64_t>{1000});
  EXPECT_EQ(ultimo().focus, 1001u);
}

TEST_F(Accesibilidad, NothingIsBuiltUntilATechnologyAsksThenTheInitialTreeIsPushed) {
  guion_.view = [] { return raiz(caja(0, 0, 10, 10)); };
  iniciar();
  ASSERT_EQ(backend_->a11y->attached.size(), 1u);
  EXPECT_FALSE(backend_->a11y->attached[0].visible);  // attached before the window is shown
  EXPECT_TRUE(ventana().is_visible());
  EXPECT_TRUE(backend_->a11y->updates.empty());

  // Asked with a render cache: pushed at once, without a frame.
  backend_->a11y->active = true;
  const int views = guion_.views;
  puente().initial_tree();
  pasada();
  ASSERT_EQ(backend_->a11y->updates.size(), 1u);
  EXPECT_EQ(guion_.views, views);

  // Asked without one: the frame it asks for pushes the tree.
  quorbel_ui::invalidar_render(estado().frame);
  puente().initial_tree();
  puente().deactivated();
  pasada();
  EXPECT_EQ(backend_->a11y->updates.size(), 2u);
  EXPECT_EQ(guion_.views, views + 1);
}

}  // namespace
