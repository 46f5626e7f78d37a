// Entry point and function table of tarvo_base. Each exported function builds the
// namespace its script needs from its one argument and runs the script there.
#include "script_runner.hpp"

#include "patch_meta_model_script.h"
#include "setup_attachment_script.h"
#include "setup_demo_fields_script.h"
#include "setup_demo_methods_script.h"
#include "setup_multi_channel_sale_methods_script.h"
#include "setup_multi_channel_sale_script.h"
#include "setup_product_methods_script.h"
#include "setup_product_sku_script.h"
#include "setup_product_template_methods_script.h"
#include "setup_product_template_script.h"
#include "setup_sale_order_line_script.h"
#include "setup_sale_order_script.h"
#include "setup_stock_picking_script.h"
#include "setup_velkora_connecter_script.h"

namespace tarvo_base {

py::none patch_meta_model(py::object argument) {
    run_script(scripts::patch_meta_model, make_fresh_namespace(argument, {"MetaModel"}));
    return py::none();
}

py::none setup_demo_fields(py::object argument) {
    run_script(scripts::setup_demo_fields,
               make_fresh_namespace(argument, {"attrs", "models", "fields", "api"}));
    return py::none();
}

py::none setup_demo_methods(py::object argument) {
    run_script(scripts::setup_demo_methods,
               make_fresh_namespace(argument, {"attrs", "models", "fields", "api", "cls"}));
    return py::none();
}

py::none setup_velkora_connecter(py::object argument) {
    run_script(scripts::setup_velkora_connecter, make_shared_namespace(argument));
    return py::none();
}

py::none setup_attachment(py::object argument) {
    run_script(scripts::setup_attachment, make_shared_namespace(argument));
    return py::none();
}

py::none setup_product_methods(py::object argument) {
    run_script(scripts::setup_product_methods, make_shared_namespace(argument));
    return py::none();
}

py::none setup_product_sku(py::object argument) {
    run_script(scripts::setup_product_sku, make_shared_namespace(argument));
    return py::none();
}

py::none setup_product_template(py::object argument) {
    run_script(scripts::setup_product_template, make_shared_namespace(argument));
    return py::none();
}

py::none setup_product_template_methods(py::object argument) {
    run_script(scripts::setup_product_template_methods, make_shared_namespace(argument));
    return py::none();
}

py::none setup_sale_order(py::object argument) {
    run_script(scripts::setup_sale_order, make_shared_namespace(argument));
    return py::none();
}

py::none setup_stock_picking(py::object argument) {
    run_script(scripts::setup_stock_picking, make_shared_namespace(argument));
    return py::none();
}

py::none setup_sale_order_line(py::object argument) {
    run_script(scripts::setup_sale_order_line, make_shared_namespace(argument));
    return py::none();
}

py::none setup_multi_channel_sale(py::object argument) {
    run_script(scripts::setup_multi_channel_sale, make_shared_namespace(argument));
    return py::none();
}

py::none setup_multi_channel_sale_methods(py::object argument) {
    run_script(scripts::setup_multi_channel_sale_methods, make_shared_namespace(argument));
    return py::none();
}

} // namespace tarvo_base

PYBIND11_MODULE(tarvo_base, m) {
    namespace tb = tarvo_base;

    m.doc() = "\n"
              "        tarvo_base module\n"
              "        -----------------------\n"
              "        .. currentmodule:: \n"
              "        .. autosummary::\n"
              "           :toctree: _generate\n"
              "    ";

    m.def("patch_meta_model", &tb::patch_meta_model, "\n        patch_meta_model\n    ");
    m.def("setup_demo_fields", &tb::setup_demo_fields, "\n        setup demo fields\n    ");
    m.def("setup_demo_methods", &tb::setup_demo_methods, "\n        setup demo methods\n    ");
    m.def("setup_velkora_connecter", &tb::setup_velkora_connecter,
          "\n        setup velkora connecter\n    ");
    m.def("setup_attachment", &tb::setup_attachment, "\n        setup attachment\n    ");
    m.def("setup_product_methods", &tb::setup_product_methods,
          "\n        setup product methods\n    ");
    m.def("setup_product_sku", &tb::setup_product_sku, "\n        setup product sku\n    ");
    m.def("setup_product_template", &tb::setup_product_template,
          "\n        setup product template\n    ");
    m.def("setup_product_template_methods", &tb::setup_product_template_methods,
          "\n        setup product template methods\n    ");
    m.def("setup_sale_order", &tb::setup_sale_order, "\n        setup sale order\n    ");
    m.def("setup_stock_picking", &tb::setup_stock_picking, "\n        setup stock picking\n    ");
    m.def("setup_sale_order_line", &tb::setup_sale_order_line,
          "\n        setup sale order line\n    ");
    m.def("setup_multi_channel_sale", &tb::setup_multi_channel_sale,
          "\n        setup multi channel sale\n    ");
    m.def("setup_multi_channel_sale_methods", &tb::setup_multi_channel_sale_methods,
          "\n        setup multi channel sale methods\n    ");

    m.attr("__version__") = TARVO_VERSION;
}
