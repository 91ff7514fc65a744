#include "Vexo/TerminalView/GlowPass.h"
#include "Vexo/TerminalView/Tests/GuiTestSupport.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLVersionFunctionsFactory>

#include <gtest/gtest.h>

using namespace korvel;
using Pass = GlowPass::Pass;
using Stage = GlowPass::Stage;
using Surface = GlowPass::Surface;

TEST(GlowPassTests, TextureSizes)
{
    using Sizes = GlowPass::Sizes;
    EXPECT_EQ(GlowPass::sizes(3, 3), (Sizes{{3, 3}, {1, 1}, {1, 1}}));
    EXPECT_EQ(GlowPass::sizes(0, 0), (Sizes{{1, 1}, {1, 1}, {1, 1}}));
    EXPECT_EQ(GlowPass::sizes(2000, 1200), (Sizes{{2000, 1200}, {1000, 600}, {500, 300}}));
    EXPECT_EQ(GlowPass::sizes(7, 4), (Sizes{{7, 4}, {3, 2}, {1, 1}}));
}

TEST(GlowPassTests, PassesAndWeightsFollowTheRadii)
{
    Theme::Effects effects;
    effects.glow = ThemeColor::rgb(0x33FF66, 0.45);
    effects.glowRadii = {12, 10};
    auto passes = GlowPass::passes(effects, 2);
    ASSERT_EQ(passes.size(), 7u);
    EXPECT_EQ(passes[1], (Pass{Stage::horizontalBlur, Surface::half0, Surface::half1, {3, 0}}));
    EXPECT_EQ(passes[2], (Pass{Stage::verticalBlur, Surface::half1, Surface::half0, {0, 3}}));
    EXPECT_EQ(passes[3], (Pass{Stage::downsample, Surface::half0, Surface::quarter0, {}}));
    EXPECT_EQ(passes[4], (Pass{Stage::horizontalBlur, Surface::quarter0, Surface::quarter1, {1.25f, 0}}));
    EXPECT_EQ(passes[6].stage, Stage::composite);
    EXPECT_EQ(GlowPass::weights(effects), (std::array<float, 2>{0.45f, 0.45f}));

    effects.glowRadii = {1};
    passes = GlowPass::passes(effects, 2);
    ASSERT_EQ(passes.size(), 4u);
    EXPECT_EQ(passes[0], (Pass{Stage::downsample, Surface::frame, Surface::half0, {}}));
    EXPECT_EQ(passes[3], (Pass{Stage::composite, Surface::frame, Surface::target, {}}));
    EXPECT_EQ(GlowPass::weights(effects), (std::array<float, 2>{0.45f, 0.0f}));
}

TEST(GlowPassTests, TexturesFollowTheTargetSize)
{
    guitest::RenderWidget widget(64, 64);
    widget.grab(); // the context exists after the first paint
    widget.makeCurrent();
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_3_3_Core>(QOpenGLContext::currentContext());
    ASSERT_NE(gl, nullptr);
    auto pass = GlowPass::make(*gl);
    ASSERT_NE(pass, nullptr) << "glow shaders missing from " KORVEL_SHARE_DIR;
    auto first = pass->frameFramebuffer(2000, 1200);
    ASSERT_TRUE(first);
    EXPECT_EQ(pass->currentSizes(), GlowPass::sizes(2000, 1200));
    EXPECT_EQ(pass->frameFramebuffer(2000, 1200), first);
    EXPECT_EQ(pass->textureGeneration(), 1);
    ASSERT_TRUE(pass->frameFramebuffer(2000, 1201));
    EXPECT_EQ(pass->textureGeneration(), 2);
    EXPECT_EQ(pass->currentSizes(), GlowPass::sizes(2000, 1201));
    ASSERT_TRUE(pass->frameFramebuffer(3, 3));
    EXPECT_EQ(pass->currentSizes(), GlowPass::sizes(3, 3));
    pass->release();
    widget.doneCurrent();
}
