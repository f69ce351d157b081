// The page checker on WebGL pages. WebGL needs a GL-capable display, so this program runs under
// Xvfb (Mesa's software GL) rather than the offscreen platform of the other tests.

#include "backends/web/WebCheck.h"
#include "fixtures/StandinServer.h"
#include "support/QtPrinters.h"
#include "support/WebEngineReady.h"

#include <QCoroTask>
#include <gtest/gtest.h>

namespace {

// Ends inside an open script element, so a test's script can use gl directly. When no WebGL
// context is given, the console error becomes an issue of its own, and both tests then fail
// instead of measuring a canvas that never had one.
const QByteArray head = "<!doctype html><html><head><meta charset=utf-8><title>3D</title>"
                        "<meta name=viewport content=\"width=device-width\"></head>"
                        "<body style=\"margin:0\"><canvas id=c width=1280 height=800 "
                        "style=\"display:block\"></canvas><script>"
                        "const gl = document.getElementById('c').getContext('webgl');"
                        "if (!gl) console.error('pas de WebGL');";

class WebGlCheck : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.listen()); }

    WebCheck::Report check(const QByteArray& script) {
        // Registered before the run, with the script and document closed after the test's code.
        server.route("GET", "/scene.html",
                     StandinResponse::text(200, head + script + "</script></body></html>",
                                           "text/html; charset=utf-8"));
        return QCoro::waitFor(
            WebCheck::run(server.baseUrl().resolved(QUrl("scene.html")), 0.5, 20));
    }

    StandinServer server;
};

// The scissor limits each clear to 640 of the canvas's 1280 px, so the two colours share the
// picture equally and the dominant share is near 0.5.
TEST_F(WebGlCheck, DrawnSceneIsNotReported) {
    // Two halves of two colours, drawn once.
    const WebCheck::Report report = check("gl.enable(gl.SCISSOR_TEST);"
                                          "gl.scissor(0, 0, 640, 800); gl.clearColor(0.9, 0.3, "
                                          "0.1, 1); gl.clear(gl.COLOR_BUFFER_BIT);"
                                          "gl.scissor(640, 0, 640, 800); gl.clearColor(0.1, 0.3, "
                                          "0.9, 1); gl.clear(gl.COLOR_BUFFER_BIT);");
    EXPECT_TRUE(report.isClean()) << report.issues.join('\n').toStdString();
    ASSERT_TRUE(report.dominantShare.has_value());
    EXPECT_NEAR(*report.dominantShare, 0.5, 0.05);
}

// animate is defined but nothing calls it, so neither clear ever runs and the view stays one
// colour.
TEST_F(WebGlCheck, RenderLoopNeverCalledIsReported) {
    const WebCheck::Report report =
        check("function animate() { requestAnimationFrame(animate);"
              " gl.clearColor(0.2, 0.6, 0.9, 1); gl.clear(gl.COLOR_BUFFER_BIT); }");
    // Exactly one issue also rules out the "pas de WebGL" error, which would have added a second.
    ASSERT_EQ(report.issues.size(), 1) << report.issues.join('\n').toStdString();
    EXPECT_TRUE(report.issues[0].startsWith(
        "La page contient un <canvas> mais l'image rendue est uniforme (100 % d'une seule "
        "couleur)"));
}

} // namespace
