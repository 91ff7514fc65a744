#version 330 core
// The sharp frame plus the light of the blurred copies: only what is brighter than the background
// glows, so an empty screen keeps its exact background colour.
in vec2 texCoord;
uniform sampler2D frame;
uniform sampler2D halfGlow;
uniform sampler2D quarterGlow;
uniform vec4 background; // rgb, unused
uniform vec2 weights;    // half, quarter
out vec4 outColor;

void main()
{
    vec3 sharp = texture(frame, texCoord).rgb;
    vec3 halfLight = max(texture(halfGlow, texCoord).rgb - background.rgb, vec3(0.0));
    vec3 quarterLight = max(texture(quarterGlow, texCoord).rgb - background.rgb, vec3(0.0));
    vec3 color = sharp + halfLight * weights.x + quarterLight * weights.y;
    outColor = vec4(min(color, vec3(1.0)), 1.0);
}
