#include "Vexo/TerminalView/GlowPass.h"

#include "Vexo/TerminalView/ShaderLibrary.h"

#include "Platform/Log/Logger.h"

#include <QOpenGLFunctions_3_3_Core>
#include <QOpenGLShaderProgram>

#include <algorithm>

namespace korvel {

namespace {

const Logger log{"GlowPass"};

} // namespace

GlowPass::Sizes GlowPass::sizes(int width, int height)
{
    Sizes sizes;
    sizes.frame = {std::max(width, 1), std::max(height, 1)};
    sizes.half = {width < 4 ? 1 : width / 2, height < 4 ? 1 : height / 2};
    sizes.quarter = {width < 8 ? 1 : width / 4, height < 8 ? 1 : height / 4};
    return sizes;
}

std::vector<GlowPass::Pass> GlowPass::passes(const Theme::Effects& effects, double scale)
{
    std::vector<Pass> list;
    double firstRadius = effects.glowRadii.empty() ? 0 : effects.glowRadii[0];
    float half = static_cast<float>(scale * (firstRadius * 0.5) * 0.5 * 0.5);
    list.push_back({Stage::downsample, Surface::frame, Surface::half0, {}});
    list.push_back({Stage::horizontalBlur, Surface::half0, Surface::half1, {half, 0}});
    list.push_back({Stage::verticalBlur, Surface::half1, Surface::half0, {0, half}});
    if (effects.glowRadii.size() >= 2) {
        float quarter = static_cast<float>(scale * (effects.glowRadii[1] * 0.5) * 0.25 * 0.5);
        list.push_back({Stage::downsample, Surface::half0, Surface::quarter0, {}});
        list.push_back({Stage::horizontalBlur, Surface::quarter0, Surface::quarter1, {quarter, 0}});
        list.push_back({Stage::verticalBlur, Surface::quarter1, Surface::quarter0, {0, quarter}});
    }
    list.push_back({Stage::composite, Surface::frame, Surface::target, {}});
    return list;
}

std::array<float, 2> GlowPass::weights(const Theme::Effects& effects)
{
    float opacity = static_cast<float>(effects.glow.opacity);
    return {opacity, effects.glowRadii.size() >= 2 ? opacity : 0.0f};
}

GlowPass::GlowPass(QOpenGLFunctions_3_3_Core& gl) : gl_(&gl) {}

std::unique_ptr<GlowPass> GlowPass::make(QOpenGLFunctions_3_3_Core& gl)
{
    std::unique_ptr<GlowPass> pass(new GlowPass(gl));
    pass->downsample_ = ShaderLibrary::program("glowVertex", "glowDownsample");
    pass->blur_ = ShaderLibrary::program("glowVertex", "glowBlur");
    pass->composite_ = ShaderLibrary::program("glowVertex", "glowComposite");
    if (!pass->downsample_ || !pass->blur_ || !pass->composite_)
        return nullptr;
    pass->composite_->bind();
    pass->composite_->setUniformValue("frame", 0);
    pass->composite_->setUniformValue("halfGlow", 1);
    pass->composite_->setUniformValue("quarterGlow", 2);
    pass->composite_->release();
    gl.glGenVertexArrays(1, &pass->vertexArray_);
    return pass;
}

GlowPass::~GlowPass() = default;

void GlowPass::release()
{
    deleteTextures();
    if (vertexArray_ != 0)
        gl_->glDeleteVertexArrays(1, &vertexArray_);
    vertexArray_ = 0;
    downsample_.reset();
    blur_.reset();
    composite_.reset();
}

void GlowPass::deleteTextures()
{
    for (Target& target : textures_) {
        if (target.framebuffer != 0)
            gl_->glDeleteFramebuffers(1, &target.framebuffer);
        if (target.texture != 0)
            gl_->glDeleteTextures(1, &target.texture);
    }
    textures_.clear();
}

std::optional<GlowPass::Sizes> GlowPass::currentSizes() const
{
    if (textures_.size() != 5)
        return std::nullopt;
    return Sizes{textures_[0].size, textures_[1].size, textures_[3].size};
}

bool GlowPass::makeTextures(int width, int height)
{
    deleteTextures();
    Sizes wanted = sizes(width, height);
    const Size list[5] = {wanted.frame, wanted.half, wanted.half, wanted.quarter, wanted.quarter};
    while (gl_->glGetError() != GL_NO_ERROR) {
    }
    GLint previous = 0;
    gl_->glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    for (const Size& size : list) {
        Target target;
        target.size = size;
        gl_->glGenTextures(1, &target.texture);
        gl_->glBindTexture(GL_TEXTURE_2D, target.texture);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        gl_->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        gl_->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width, size.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        gl_->glGenFramebuffers(1, &target.framebuffer);
        gl_->glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
        gl_->glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.texture, 0);
        bool complete = gl_->glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        textures_.push_back(target);
        if (!complete || gl_->glGetError() != GL_NO_ERROR) {
            gl_->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
            gl_->glBindTexture(GL_TEXTURE_2D, 0);
            log.error("Making the glow textures for {} x {} pixels failed", width, height);
            deleteTextures();
            return false;
        }
    }
    gl_->glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    gl_->glBindTexture(GL_TEXTURE_2D, 0);
    ++textureGeneration_;
    return true;
}

std::optional<unsigned int> GlowPass::frameFramebuffer(int width, int height)
{
    if (textures_.size() == 5 && textures_[0].size == Size{width, height})
        return textures_[0].framebuffer;
    if (!makeTextures(width, height))
        return std::nullopt;
    return textures_[0].framebuffer;
}

const GlowPass::Target* GlowPass::surface(Surface which) const
{
    switch (which) {
    case Surface::frame: return &textures_[0];
    case Surface::half0: return &textures_[1];
    case Surface::half1: return &textures_[2];
    case Surface::quarter0: return &textures_[3];
    case Surface::quarter1: return &textures_[4];
    case Surface::target: return nullptr;
    }
    return nullptr;
}

void GlowPass::render(unsigned int targetFramebuffer, const Theme::Effects& effects,
                      const std::array<float, 4>& background, double scale)
{
    if (textures_.size() != 5)
        return;
    auto& gl = *gl_;
    gl.glDisable(GL_BLEND);
    gl.glDisable(GL_SCISSOR_TEST);
    gl.glDisable(GL_DEPTH_TEST);
    gl.glBindVertexArray(vertexArray_);
    gl.glActiveTexture(GL_TEXTURE0);

    for (const Pass& pass : passes(effects, scale)) {
        const Target* output = surface(pass.output);
        if (output) {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, output->framebuffer);
            gl.glViewport(0, 0, output->size.width, output->size.height);
        } else {
            gl.glBindFramebuffer(GL_FRAMEBUFFER, targetFramebuffer);
            gl.glViewport(0, 0, textures_[0].size.width, textures_[0].size.height);
        }
        switch (pass.stage) {
        case Stage::downsample:
            downsample_->bind();
            downsample_->setUniformValue("source", 0);
            gl.glBindTexture(GL_TEXTURE_2D, surface(pass.source)->texture);
            break;
        case Stage::horizontalBlur:
        case Stage::verticalBlur:
            blur_->bind();
            blur_->setUniformValue("source", 0);
            blur_->setUniformValue("direction", pass.direction[0], pass.direction[1]);
            gl.glBindTexture(GL_TEXTURE_2D, surface(pass.source)->texture);
            break;
        case Stage::composite: {
            composite_->bind();
            composite_->setUniformValue("background", background[0], background[1], background[2], 0.0f);
            std::array<float, 2> weight = weights(effects);
            composite_->setUniformValue("weights", weight[0], weight[1]);
            gl.glActiveTexture(GL_TEXTURE0);
            gl.glBindTexture(GL_TEXTURE_2D, textures_[0].texture);
            gl.glActiveTexture(GL_TEXTURE1);
            gl.glBindTexture(GL_TEXTURE_2D, textures_[1].texture);
            gl.glActiveTexture(GL_TEXTURE2);
            gl.glBindTexture(GL_TEXTURE_2D, textures_[3].texture);
            break;
        }
        }
        gl.glDrawArrays(GL_TRIANGLES, 0, 3);
    }

    for (GLenum unit : {GL_TEXTURE2, GL_TEXTURE1, GL_TEXTURE0}) {
        gl.glActiveTexture(unit);
        gl.glBindTexture(GL_TEXTURE_2D, 0);
    }
    gl.glUseProgram(0);
    gl.glBindVertexArray(0);
}

} // namespace korvel
