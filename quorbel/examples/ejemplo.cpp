// The toolkit's example program: a column of text rows and a button (ejemplo_app.hpp).

#include "ejemplo_app.hpp"
#include "quorbel_ui/run.hpp"

int main() {
  quorbel_ui::run<quorbel_ejemplo::Ejemplo>();
}
