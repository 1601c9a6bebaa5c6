// The notebook program: it hands itself to the UI runtime and takes no arguments.

#include "quorbel_ui/run.hpp"
#include "vormo_app/app.hpp"

int main() {
  quorbel_ui::run<vormo_app::VormoApp>();
}
