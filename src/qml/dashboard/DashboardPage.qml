import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Velk.Core

// The back-office home screen: the skeleton while both charts load, then the my-orders button
// and the chart cards whose ids are known. `state` holds the loads, the warning and the back
// handling.
Page {
    id: page
    objectName: "dashboardPage"
    required property DashboardPageState state
    required property var args

    background: Rectangle { color: Theme.background }

    // The password check runs once the first frame is on screen.
    property bool firstFrameShown: false
    Connections {
        target: page.Window.window
        enabled: page.Window.window !== null && !page.firstFrameShown
        function onFrameSwapped() {
            page.firstFrameShown = true
            page.state.firstFrameShown()
        }
    }

    MainScaffold {
        anchors.fill: parent
        title: Texts.t("dashboard")
        showThemeSwitch: true
        showLogo: page.width >= 700

        DashboardSkeleton {
            objectName: "dashboardSkeleton"
            anchors.fill: parent
            anchors.bottomMargin: footer.height
            visible: page.state.isLoading
        }

        Flickable {
            objectName: "dashboardBody"
            anchors.fill: parent
            anchors.bottomMargin: footer.height
            visible: !page.state.isLoading
            contentHeight: body.implicitHeight + 24
            clip: true

            CustomContainer {
                id: body
                width: parent.width
                maxWidth: 800
                margin: 12

                ColumnLayout {
                    width: parent.width
                    spacing: 16

                    ButtonPrimary {
                        objectName: "myOrdersButton"
                        fullWidth: true
                        icon: "receipt"
                        text: Texts.t("myOrders")
                        onPressed: () => page.state.openMyOrders()
                    }
                    // a card only for a chart whose id is known
                    Loader {
                        Layout.fillWidth: true
                        active: page.state.barCard !== null
                        visible: active
                        sourceComponent: GraphicBarMetricCard {
                            objectName: "barCard"
                            state: page.state.barCard
                        }
                    }
                    Loader {
                        Layout.fillWidth: true
                        active: page.state.pieCard !== null
                        visible: active
                        sourceComponent: GraphicPieMetricCard {
                            objectName: "pieCard"
                            state: page.state.pieCard
                        }
                    }
                }
            }
        }

        CustomFooter {
            id: footer
            anchors.horizontalCenter: parent.horizontalCenter
            anchors.bottom: parent.bottom
        }
    }
}
