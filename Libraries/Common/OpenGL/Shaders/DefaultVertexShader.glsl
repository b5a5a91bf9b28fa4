#version 130
#extension GL_ARB_explicit_attrib_location : require

layout (location = 0) in vec2 aPos;
layout (location = 1) in vec2 aTex;

out vec2 TexCoord;

uniform mat4 orthoMatrix;

void main()
{
    gl_Position = orthoMatrix * vec4(aPos.x, aPos.y, 0.0, 1.0);
    TexCoord = aTex;
}
