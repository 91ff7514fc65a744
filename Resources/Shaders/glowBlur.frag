#version 330 core
// Separable Gaussian blur. `direction` is in source pixels; its length is the blur radius, which
// the nine taps span on each side.
in vec2 texCoord;
uniform sampler2D source;
uniform vec2 direction;
out vec4 outColor;

void main()
{
    vec2 texel = 1.0 / vec2(textureSize(source, 0));
    vec2 step_ = direction * texel / 4.0;
    const float weights[5] = float[](0.2270270, 0.1945946, 0.1216216, 0.0540541, 0.0162162);
    vec4 sum = texture(source, texCoord) * weights[0];
    for (int i = 1; i < 5; ++i) {
        sum += texture(source, texCoord + step_ * float(i)) * weights[i];
        sum += texture(source, texCoord - step_ * float(i)) * weights[i];
    }
    outColor = sum;
}
