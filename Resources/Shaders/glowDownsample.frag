#version 330 core
// Linear filtering at the target pixel's centre averages the 2 x 2 source pixels below it.
in vec2 texCoord;
uniform sampler2D source;
out vec4 outColor;

void main()
{
    outColor = texture(source, texCoord);
}
