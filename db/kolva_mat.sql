-- Schema kolva_mat: units, material groups and families, materials,
-- warehouses and chambers, stock, movement types, material blocks,
-- suppliers and entry invoices, average cost.

create schema if not exists kolva_mat;

create table if not exists kolva_mat.unidade_medida (
    codigo_unidade_medida varchar(6) not null,
    constraint pk_unidade_medida primary key (codigo_unidade_medida)
);
alter table kolva_mat.unidade_medida
    add column if not exists descricao varchar(60) not null default '';

------------------------------------------------------------------------------
-- Group of a material: its default consumption account (codigo_empenho) and
-- whether any consumption account is allowed (permite_todas_contas_consumo).
create table if not exists kolva_mat.grupo (
    codigo_grupo integer not null,
    constraint pk_grupo primary key (codigo_grupo)
);
alter table kolva_mat.grupo
    add column if not exists descricao                    varchar(100) not null default '',
    add column if not exists codigo_empenho               bigint,
    add column if not exists permite_todas_contas_consumo numeric(1) not null default 0,
    add column if not exists ativo                        numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_mat.grupo', 'fk_grupo_empenho',
     'foreign key (codigo_empenho) references kolva_ger.empenho (codigo_empenho)');

create table if not exists kolva_mat.familia (
    codigo_grupo   integer not null,
    codigo_familia integer not null,
    constraint pk_familia primary key (codigo_grupo, codigo_familia)
);
alter table kolva_mat.familia
    add column if not exists descricao varchar(100) not null default '',
    add column if not exists ativo     numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_mat.familia', 'fk_familia_grupo',
     'foreign key (codigo_grupo) references kolva_mat.grupo (codigo_grupo)');

-- Consumption accounts registered for a group and family ("aba consumo").
create table if not exists kolva_mat.grupo_objeto_empenho (
    codigo_grupo   integer not null,
    codigo_familia integer not null,
    codigo_empenho bigint  not null,
    constraint pk_grupo_objeto_empenho primary key (codigo_grupo, codigo_familia, codigo_empenho)
);
call kolva.ddl_constraint('kolva_mat.grupo_objeto_empenho', 'fk_grupo_objeto_empenho_familia',
     'foreign key (codigo_grupo, codigo_familia) references kolva_mat.familia (codigo_grupo, codigo_familia)');
call kolva.ddl_constraint('kolva_mat.grupo_objeto_empenho', 'fk_grupo_objeto_empenho_empenho',
     'foreign key (codigo_empenho) references kolva_ger.empenho (codigo_empenho)');

create table if not exists kolva_mat.material (
    codigo_material bigint not null,
    constraint pk_material primary key (codigo_material)
);
alter table kolva_mat.material
    add column if not exists nome                  varchar(150) not null default '',
    add column if not exists codigo_unidade_medida varchar(6),
    add column if not exists codigo_grupo          integer,
    add column if not exists codigo_familia        integer,
    add column if not exists ativo                 numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_mat.material', 'fk_material_unidade_medida',
     'foreign key (codigo_unidade_medida) references kolva_mat.unidade_medida (codigo_unidade_medida)');
call kolva.ddl_constraint('kolva_mat.material', 'fk_material_familia',
     'foreign key (codigo_grupo, codigo_familia) references kolva_mat.familia (codigo_grupo, codigo_familia)');
create index if not exists ix_material_familia on kolva_mat.material (codigo_grupo, codigo_familia);
create index if not exists ix_material_nome_trgm on kolva_mat.material using gin (upper(nome) gin_trgm_ops);

create table if not exists kolva_mat.unidade_equivalente (
    codigo_material       bigint     not null,
    codigo_unidade_medida varchar(6) not null,
    constraint pk_unidade_equivalente primary key (codigo_material, codigo_unidade_medida)
);
alter table kolva_mat.unidade_equivalente
    add column if not exists fator_conversao numeric(18,6) not null default 1;
call kolva.ddl_constraint('kolva_mat.unidade_equivalente', 'fk_unidade_equivalente_material',
     'foreign key (codigo_material) references kolva_mat.material (codigo_material)');
call kolva.ddl_constraint('kolva_mat.unidade_equivalente', 'fk_unidade_equivalente_unidade',
     'foreign key (codigo_unidade_medida) references kolva_mat.unidade_medida (codigo_unidade_medida)');

------------------------------------------------------------------------------
create table if not exists kolva_mat.almoxarifado (
    codigo_almoxarifado integer not null,
    constraint pk_almoxarifado primary key (codigo_almoxarifado)
);
alter table kolva_mat.almoxarifado
    add column if not exists nome           varchar(100) not null default '',
    add column if not exists codigo_empresa integer not null,
    add column if not exists ativo          numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_mat.almoxarifado', 'fk_almoxarifado_empresa',
     'foreign key (codigo_empresa) references kolva_fis.empresa (codigo_empresa)');
create index if not exists ix_almoxarifado_empresa on kolva_mat.almoxarifado (codigo_empresa);

-- Active warehouses each company may use: its own, and for a branch also
-- those of its head company (kolva_fis.filial).
create or replace view kolva_mat.v_almoxarifado as
    select a.codigo_almoxarifado, a.nome, a.codigo_empresa
      from kolva_mat.almoxarifado a
     where a.ativo = 1
    union
    select a.codigo_almoxarifado, a.nome, f.codigo_empresa_filial
      from kolva_mat.almoxarifado a
      join kolva_fis.filial f on f.codigo_empresa = a.codigo_empresa
     where a.ativo = 1;

create table if not exists kolva_mat.camara (
    id_camara integer not null,
    constraint pk_camara primary key (id_camara)
);
alter table kolva_mat.camara
    add column if not exists descricao varchar(100) not null default '',
    add column if not exists ativo     numeric(1) not null default 1;

-- Storage addresses: which chambers a warehouse has.
create table if not exists kolva_mat.endereco_almoxarifado (
    id_endereco_almoxarifado integer not null,
    constraint pk_endereco_almoxarifado primary key (id_endereco_almoxarifado)
);
alter table kolva_mat.endereco_almoxarifado
    add column if not exists codigo_almoxarifado integer not null,
    add column if not exists id_camara           integer not null,
    add column if not exists descricao           varchar(100);
call kolva.ddl_constraint('kolva_mat.endereco_almoxarifado', 'fk_endereco_almoxarifado_almoxarifado',
     'foreign key (codigo_almoxarifado) references kolva_mat.almoxarifado (codigo_almoxarifado)');
call kolva.ddl_constraint('kolva_mat.endereco_almoxarifado', 'fk_endereco_almoxarifado_camara',
     'foreign key (id_camara) references kolva_mat.camara (id_camara)');
create index if not exists ix_endereco_almoxarifado_almox on kolva_mat.endereco_almoxarifado (codigo_almoxarifado, id_camara);

-- Stock of a material in a warehouse; ativo = 0 forbids moving it there.
create table if not exists kolva_mat.estoque (
    codigo_almoxarifado integer not null,
    codigo_material     bigint  not null,
    constraint pk_estoque primary key (codigo_almoxarifado, codigo_material)
);
alter table kolva_mat.estoque
    add column if not exists ativo numeric(1)    not null default 1,
    add column if not exists saldo numeric(18,4) not null default 0;
call kolva.ddl_constraint('kolva_mat.estoque', 'fk_estoque_almoxarifado',
     'foreign key (codigo_almoxarifado) references kolva_mat.almoxarifado (codigo_almoxarifado)');
call kolva.ddl_constraint('kolva_mat.estoque', 'fk_estoque_material',
     'foreign key (codigo_material) references kolva_mat.material (codigo_material)');
create index if not exists ix_estoque_material on kolva_mat.estoque (codigo_material);

------------------------------------------------------------------------------
-- Movement types. operacao E/S; classificacao S (other exits) or R
-- (requisition) for the types a requisition may use.
create table if not exists kolva_mat.tipo_movimentacao (
    codigo_tipo_movimentacao integer not null,
    constraint pk_tipo_movimentacao primary key (codigo_tipo_movimentacao)
);
alter table kolva_mat.tipo_movimentacao
    add column if not exists descricao           varchar(100) not null default '',
    add column if not exists operacao            char(1) not null default 'S',
    add column if not exists classificacao       char(1),
    add column if not exists especie_relacionada varchar(10),
    add column if not exists necessita_aprovacao numeric(1) not null default 0,
    add column if not exists sobra_producao      numeric(1) not null default 0,
    add column if not exists conta_sobra         bigint,
    add column if not exists obj_custo_sobra     bigint,
    add column if not exists requer_objeto_custo numeric(1) not null default 0,
    add column if not exists contabilizar        numeric(1) not null default 0,
    add column if not exists ativo               numeric(1) not null default 1;
call kolva.ddl_constraint('kolva_mat.tipo_movimentacao', 'ck_tipo_movimentacao_operacao',
     'check (operacao in (''E'', ''S''))');
call kolva.ddl_constraint('kolva_mat.tipo_movimentacao', 'fk_tipo_movimentacao_conta_sobra',
     'foreign key (conta_sobra) references kolva_ger.empenho (codigo_empenho)');
call kolva.ddl_constraint('kolva_mat.tipo_movimentacao', 'fk_tipo_movimentacao_obj_custo_sobra',
     'foreign key (obj_custo_sobra) references kolva_ger.objeto_custo (codigo_objeto_custo)');

------------------------------------------------------------------------------
-- Blocking history of a material; the latest row decides (tipo B blocked,
-- D released).
create table if not exists kolva_mat.historico_bloqueio_material (
    id_historico_bloqueio_material bigint generated by default as identity,
    constraint pk_historico_bloqueio_material primary key (id_historico_bloqueio_material)
);
alter table kolva_mat.historico_bloqueio_material
    add column if not exists codigo_material bigint not null,
    add column if not exists data            timestamp(0) without time zone not null default localtimestamp(0),
    add column if not exists tipo            char(1) not null,
    add column if not exists motivo          varchar(200),
    add column if not exists usuario         varchar(63) default session_user;
call kolva.ddl_constraint('kolva_mat.historico_bloqueio_material', 'ck_historico_bloqueio_material_tipo',
     'check (tipo in (''B'', ''D''))');
call kolva.ddl_constraint('kolva_mat.historico_bloqueio_material', 'fk_historico_bloqueio_material_material',
     'foreign key (codigo_material) references kolva_mat.material (codigo_material)');
create index if not exists ix_historico_bloqueio_material on kolva_mat.historico_bloqueio_material (codigo_material, data desc);

------------------------------------------------------------------------------
create table if not exists kolva_mat.fornecedor (
    codigo_fornecedor integer not null,
    constraint pk_fornecedor primary key (codigo_fornecedor)
);
alter table kolva_mat.fornecedor
    add column if not exists nome        varchar(150) not null default '',
    add column if not exists id_entidade bigint;
create index if not exists ix_fornecedor_entidade on kolva_mat.fornecedor (id_entidade);

-- Entry invoices; nota_entrada is the invoice number.
create table if not exists kolva_mat.nota_entrada (
    id_nota_entrada bigint not null,
    constraint pk_nota_entrada primary key (id_nota_entrada)
);
alter table kolva_mat.nota_entrada
    add column if not exists codigo_empresa    integer,
    add column if not exists codigo_fornecedor integer not null,
    add column if not exists nota_entrada      bigint  not null,
    add column if not exists serie             varchar(5),
    add column if not exists data_emissao      timestamp(0) without time zone,
    add column if not exists data_entrada      timestamp(0) without time zone not null;
call kolva.ddl_constraint('kolva_mat.nota_entrada', 'fk_nota_entrada_fornecedor',
     'foreign key (codigo_fornecedor) references kolva_mat.fornecedor (codigo_fornecedor)');
create index if not exists ix_nota_entrada_numero on kolva_mat.nota_entrada (nota_entrada, codigo_fornecedor);

------------------------------------------------------------------------------
-- Average cost history: one row per company, material and date the cost
-- changed.
create table if not exists kolva_mat.historico_custo_medio (
    codigo_empresa  integer not null,
    codigo_material bigint  not null,
    data            timestamp(0) without time zone not null,
    constraint pk_historico_custo_medio primary key (codigo_material, codigo_empresa, data)
);
alter table kolva_mat.historico_custo_medio
    add column if not exists custo_medio numeric(18,6) not null default 0;

-- Average cost of a material at a date (any time on that day counts) for a
-- company: the latest cost row on or before it; a branch without rows of its
-- own takes its head company's. 0 when there is none, so item values are
-- never null.
create or replace function kolva_mat.custo_medio(p_codigo_material numeric,
                                                 p_data timestamp without time zone,
                                                 p_codigo_empresa numeric)
returns numeric language sql stable as $$
    select coalesce((
        select h.custo_medio
          from kolva_mat.historico_custo_medio h
         where h.codigo_material = p_codigo_material
           and h.data < date_trunc('day', p_data) + interval '1 day'
           and (h.codigo_empresa = p_codigo_empresa
                or h.codigo_empresa in (select f.codigo_empresa from kolva_fis.filial f
                                         where f.codigo_empresa_filial = p_codigo_empresa))
         order by (h.codigo_empresa = p_codigo_empresa) desc, h.data desc
         limit 1), 0)
$$;
