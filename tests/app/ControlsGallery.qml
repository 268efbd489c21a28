import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// Every shared control once, with typical arguments, for the offscreen load test.
Flickable {
    id: gallery
    width: 1280
    height: 800
    contentHeight: column.implicitHeight

    property var categories: [{ id: 1, name: "Bebidas" }, { id: 2, name: "<b>Snacks</b>" }]
    TextController { id: nameText; text: "Ana" }
    TextController { id: amountText; text: "12.50" }
    TextController { id: searchText }
    TextController { id: commentText; text: "Sin hielo" }
    CustomSearchFieldController { id: focusHandle }

    ColumnLayout {
        id: column
        width: gallery.width
        spacing: 12

        LogoPill {}
        Logo { logoWidth: 120 }
        RowLayout {
            ButtonPrimary { text: "Guardar"; icon: "check"; onPressed: () => {} }
            ButtonPrimary { text: "Sin acción" }
            ButtonPrimary { text: "Inactivo"; enabled: false; onPressed: () => {} }
            ButtonLoading {}
        }
        ButtonPrimary { text: "Ancho completo"; fullWidth: true; onPressed: () => {} }
        ButtonSecondary { text: "Cancelar"; onPressed: () => {} }
        ButtonLoading { fullWidth: true }
        RowLayout {
            Layout.preferredHeight: 48
            AnimatedActionButton { Layout.fillHeight: true; icon: "refresh"; tooltip: "Sincronizar"; isLoading: true }
            AnimatedActionButton { Layout.fillHeight: true; icon: "search"; tooltip: "Buscar"; onPressed: () => {} }
            AnimatedActionButton { Layout.fillHeight: true; icon: "search"; tooltip: "Buscar" }
            GlassSwitch { value: true; onChanged: (v) => {} }
            GlassSwitch { value: false; onChanged: (v) => {} }
            DocTypeChip { name: "POS Order" }
            DocTypeChip { name: "Standard Order"; isReturn: true }
            DocTypeChip {}
        }
        CustomPagination { Layout.fillWidth: true; currentPage: 0; totalPages: 3; onNext: () => {} }
        CustomContainer {
            maxWidth: 500
            inset: 16
            margin: 8
            ColumnLayout {
                TextFieldTheme { Layout.fillWidth: true; controller: nameText; label: "Nombre"; icono: "person"; pista: "Nombre completo" }
                TextFieldTheme {
                    Layout.fillWidth: true
                    controller: amountText
                    label: "Monto"
                    inputType: "numberDecimal"
                    inputFormatters: [decimals]
                    textAlign: Text.AlignRight
                    colorEmpty: true
                    NumericTextFormatterWithDecimal { id: decimals }
                }
                TextFieldTheme { Layout.fillWidth: true; label: "Contraseña"; obscure: true; showSubIcon: true }
                TextFieldTheme { Layout.fillWidth: true; label: "Notas"; inputType: "multiline"; readOnly: true }
                TextFieldComments { Layout.fillWidth: true; controller: commentText; label: "Comentario" }
            }
        }
        SearchableDropdown {
            Layout.preferredWidth: 400
            label: "Rol"
            items: [{ id: 1, name: "Cajero" }, { id: 2, name: "Admin" }]
            value: 2
            showSearchBox: true
        }
        SearchableDropdown {
            Layout.preferredWidth: 400
            label: "Impuesto"
            items: [{ id: 1, name: "ITBMS 7%", rate: 7 }]
            value: null
            itemLabel: (e) => e.name ? e.name + " (" + e.rate + "%)" : ""
            enabled: false
        }
        CustomSearchField {
            Layout.preferredWidth: 500
            label: "Cliente"
            items: gallery.categories
            searchKey: "TaxID"
            searchKeyLabel: "Cédula"
            controller: searchText
            allowCreate: true
            searchFieldController: focusHandle
            suffixIcon: Component { ToolButton { icon.source: "qrc:/assets/img/icons/add.png" } }
        }
        ShimmerList { Layout.fillWidth: true; itemCount: 1; spacing: 8 }
        ShimmerList { Layout.fillWidth: true; spacing: 16 }
        LoadingContainer { Layout.fillWidth: true; Layout.preferredHeight: 120 }
        CustomFooter { Layout.fillWidth: true }
    }
}
